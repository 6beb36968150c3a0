# Read by ctest after the tests are listed: the tests that take longest start first, so that on a
# few cores none of them is left running alone at the end. Only a first run needs it: ctest then
# orders by the times it recorded (test.sh hands the Release tree's to the sanitizer tree).
set_tests_properties(
  ReadTIFFCorpus.EveryPageOpensOrIsRefusedWithAStatus
  PROPERTIES COST 1000)
