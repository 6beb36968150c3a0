#include "factory_table.h"
#include "tav/tav.h"

namespace factories {

void add_mrc_rows(std::vector<Row>&) {}

}  // namespace factories
