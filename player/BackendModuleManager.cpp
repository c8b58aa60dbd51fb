#include "BackendModuleManager.h"

#include <nlohmann/json.hpp>

#include "engine/Log.h"

BackendModuleManager* BackendModuleManager::Instance = nullptr;

BackendModuleManager::~BackendModuleManager() {
    if (Instance == this) Instance = nullptr;
}

void BackendModuleManager::Awake() {
    if (Instance && Instance != this) {
        GameObject::Destroy(gameObject);
        return;
    }
    Instance = this;
    GameObject::DontDestroyOnLoad(gameObject);
}

void BackendModuleManager::Start() {
    if (Instance != this) return;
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

void BackendModuleManager::OnDestroy() {
    if (Instance == this) Instance = nullptr;
}

void BackendModuleManager::Inspect(nlohmann::json& out) const {
    out["App"] = App ? App->name : "";
    out["isInstance"] = Instance == this;
}
