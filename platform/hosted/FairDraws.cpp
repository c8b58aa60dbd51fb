/*
 * Owns the one installed fair-draw service; Install destroys the one before.
 */
#include "FairDraws.h"

namespace {
std::unique_ptr<FairDrawService> gService;
}

FairDrawService* FairDraws::Installed() { return gService.get(); }
void FairDraws::Install(std::unique_ptr<FairDrawService> service) { gService = std::move(service); }
