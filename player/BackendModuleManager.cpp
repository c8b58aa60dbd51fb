/*
 * Keeps one instance for the run and, from Start, asks the backend to check its dependencies. The
 * answer fills App on success; until then, or after a failure, App stays null.
 */
#include "BackendModuleManager.h"

#include <nlohmann/json.hpp>

#include "engine/Log.h"
#include "engine/SingleInstance.h"

BackendModuleManager* BackendModuleManager::Instance = nullptr;

BackendModuleManager::~BackendModuleManager() { ReleaseInstance(Instance, this); }

void BackendModuleManager::Awake() { ClaimInstance(Instance, this); }

void BackendModuleManager::Start() {
    if (Instance != this) return;
    // The answer may come after this object is gone; the weak reference is tested before any
    // member is touched.
    WeakObject self(gameObject);
    Backend::CheckDependencies([this, self](bool available, const std::string& status) {
        if (!self) return;
        if (available) {
            Log::Info("Backend is ready");
            App = Backend::DefaultApp();
        } else {
            Log::Error("Could not resolve all backend dependencies: " + status);
        }
    });
}

void BackendModuleManager::OnDestroy() { ReleaseInstance(Instance, this); }

void BackendModuleManager::Inspect(nlohmann::json& out) const {
    out["App"] = App ? App->name : "";
    out["isInstance"] = Instance == this;
}
