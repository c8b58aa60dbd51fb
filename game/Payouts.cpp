#include "Payouts.h"

#include <nlohmann/json.hpp>

void Payouts::DisableHighlight() {}
void Payouts::ClearPayouts() {}
void Payouts::Inspect(nlohmann::json&) const {}
