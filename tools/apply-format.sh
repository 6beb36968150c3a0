#!/usr/bin/env bash
# Lays out every file tools/check-format.sh checks as .clang-format says, in place.
exec "$(dirname "${BASH_SOURCE[0]}")/check-format.sh" --apply
