/*
 * Scrolls a list by moving its content between the top position and the furthest useful offset,
 * and each frame sets the buttons to match.
 */
#include "tournament/ListPager.h"

#include <algorithm>

#include "services/SoundManager.h"

float ListPager::TopY() const {
    // The same formula as SizeList in LoadTournaments.cpp, which places new content at offset 0;
    // change both together.
    return content ? -gameObject->transform.size.y / 2 + content->transform.size.y / 2 : 0;
}

float ListPager::Room() const {
    return content ? std::max(0.0f, content->transform.size.y - gameObject->transform.size.y) : 0;
}

float ListPager::Offset() const { return content ? TopY() - content->transform.localPosition.y : 0; }

void ListPager::Page(int direction) {
    if (!content) return;
    if (SoundManager::Instance) SoundManager::Instance->PlayClickSound();
    const float step = gameObject->transform.size.y * 0.8f;
    // With a view 400 high and content 1000, the step is 320 and Room() is 600, so presses give
    // offsets 0, 320, 600.
    const float offset = std::clamp(Offset() + direction * step, 0.0f, Room());
    content->transform.localPosition.y = TopY() - offset;
}

void ListPager::Update() {
    // The half unit of slack keeps rounding errors from showing or enabling a button with nowhere
    // to go.
    const bool overflow = Room() > 0.5f;
    const float offset = Offset();
    if (up) {
        up->gameObject->SetActive(overflow);
        up->interactable = offset > 0.5f;
    }
    if (down) {
        down->gameObject->SetActive(overflow);
        down->interactable = offset < Room() - 0.5f;
    }
}
