#!/bin/sh
# Remakes the seeds of fuzz_imt_read with the list writer of the tests (tests/formats/imt_writer.h):
# run from the repository root after building test_formats in build/release.
set -e
dir=$(dirname "$0")
TAV_IMT_SEEDS="$dir" ./build/release/tests/test_formats --gtest_filter='ImtSeeds.*'
