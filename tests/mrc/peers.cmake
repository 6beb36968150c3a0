# The colour-page test writes a picture of its three layers here (TAV_ARTEFACT_DIR overrides).
target_compile_definitions(test_mrc PRIVATE TAV_ARTEFACT_DIR="${PROJECT_BINARY_DIR}/artefacts")
