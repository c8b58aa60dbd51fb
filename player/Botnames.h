#pragma once
#include <array>
#include <string_view>

#include "engine/GameObject.h"

/// The display names given to new guest players: 300 distinct names, each starting with a
/// capital letter, 160 of one word and 140 of two words, letters only, 3 to 19 characters.
class Botnames : public Component {
public:
    static const std::array<std::string_view, 300> bot_names;
    std::string TypeName() const override { return "Botnames"; }
};
