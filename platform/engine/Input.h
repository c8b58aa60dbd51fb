#pragma once
#include <string>
#include <vector>

enum class KeyCode { Escape, Return, Space, Tab, Backspace, Left, Right, Up, Down };

/// Keys pressed during the current frame (the back key is Escape).
struct Input {
    static bool GetKeyDown(KeyCode key);
    static const char* KeyName(KeyCode key);
    static bool ParseKey(const std::string& name, KeyCode& out);
    /// Every name ParseKey accepts ("return" and "enter" both name the Return key).
    static std::vector<std::string> KeyNames();
};

/// Receivers of pointer events: the topmost object that catches touches is hit, and the event
/// goes to the nearest object from there up the tree that has a matching handler.
class IPointerDownHandler {
public:
    virtual ~IPointerDownHandler() = default;
    virtual void OnPointerDown() = 0;
};
class IPointerUpHandler {
public:
    virtual ~IPointerUpHandler() = default;
    virtual void OnPointerUp() = 0;
};
class IPointerClickHandler {
public:
    virtual ~IPointerClickHandler() = default;
    virtual void OnPointerClick() = 0;
};
/// A component that can be the target of a touch (an image or text with raycasts on).
class ITouchTarget {
public:
    virtual ~ITouchTarget() = default;
    virtual bool CatchesTouches() const = 0;
};
