# The colour tests instantiate the transformer templates: compile them as the colour library.
target_compile_options(test_color PRIVATE -ffp-contract=off)
