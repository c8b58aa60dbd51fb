#pragma once
#include "engine/GameObject.h"
#include "ui/Ui.h"

/// Pages a list whose rows do not all fit its view: the content moves by most of a view's
/// height per press, from its top row to its last. The two buttons show only while the rows do
/// not fit. Sits on the list's view, whose child `content` holds the rows.
class ListPager : public Component {
public:
    GameObject* content = nullptr;
    Button* up = nullptr;
    Button* down = nullptr;

    std::string TypeName() const override { return "ListPager"; }
    void Update() override;
    /// One page towards the end (+1) or the top (-1).
    void Page(int direction);
    /// How far the content is moved from its top row, in layout units.
    float Offset() const;

private:
    float TopY() const;
    float Room() const;
};
