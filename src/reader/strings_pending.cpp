// Placeholder string store until the converter lands.
#include "reader/strings.h"

namespace itdb {

void StoreStringProperty(ItdbStrings *, std::uint32_t, const std::uint8_t *, std::uint32_t, std::uint32_t,
                         StringConverter &) {}

}  // namespace itdb
