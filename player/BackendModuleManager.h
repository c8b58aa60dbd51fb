#pragma once
#include "hosted/Backend.h"
#include "engine/GameObject.h"

/// Brings up the hosted backend once for the whole run: checks its dependencies when it starts
/// and keeps the backend's default application. The first copy survives scene changes; a copy
/// met in a later scene removes itself.
class BackendModuleManager : public Component {
public:
    static BackendModuleManager* Instance;
    const Backend::App* App = nullptr;

    ~BackendModuleManager() override;
    void Awake() override;
    void Start() override;
    void OnDestroy() override;
    std::string TypeName() const override { return "BackendModuleManager"; }
    void Inspect(nlohmann::json& out) const override;
};
