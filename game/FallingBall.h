#pragma once
#include "engine/GameObject.h"

/// Moves a drawn ball from its drop point down to its place in the flask's tray.
class FallingBall : public Component {
public:
    Vec2 target;
    float speed = 2400;  ///< reference units per second
    void Update() override;
    std::string TypeName() const override { return "FallingBall"; }
};
