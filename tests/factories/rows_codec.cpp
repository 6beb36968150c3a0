#include "factory_table.h"
#include "tav/tav.h"

namespace factories {

void add_codec_rows(std::vector<Row>&) {}

}  // namespace factories
