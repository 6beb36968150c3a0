#!/bin/sh
# Remakes the seeds of fuzz_tiff_mrc_read: Profile M pages written by the library's MRC writer
# (uncompressed, MH, MMR and JBIG masks; uncompressed and reduced JPEG layers; two pages) and one
# hand-built page with a chained and a self-linked layer strip. Needs a Release build of test_tiff.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../../build/release}
TAV_MRC_SEED_DIR=$here "$build/tests/test_tiff" --gtest_filter=ReadTIFFMRC.SeedsOfTheFuzzTarget
cp "$here"/*.tif "$here/../tiff_read/"
