/*
 * Runs a round in which the player picks the higher of two face-down cards. Both faces are dealt
 * when the round is set up, so a click changes nothing about the cards: it fixes whether the pick
 * was right, starts both flips and schedules the result. The base panel accepts the call, finishes
 * it and holds the stake, and calls back into the hooks here for amounts, controls and effects. A
 * new round gathers the deck again and deals afresh.
 */
#include "DoubleNothingCard.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "engine/Log.h"
#include "engine/Numbers.h"
#include "engine/Random.h"
#include "engine/Time.h"
#include "player/GameController.h"
#include "services/SoundManager.h"

namespace {
void Play(const AudioClipRef& clip) {
    if (SoundManager::Instance && clip) SoundManager::Instance->PlaySound(clip);
}
void SetInteractable(Button* b, bool on) {
    if (b) b->interactable = on;
}
void ShowFace(Button* card, const Sprite& sprite) {
    if (!card) return;
    if (auto* img = card->gameObject->GetComponent<Image>()) img->sprite = sprite;
}
constexpr double kPi = 3.14159265358979323846;
}  // namespace

// Accepts 1 to 999: "13" gives 13, while "K", "0" and "1000" all give 0 and so tie with one
// another.
int DoubleNothingCard::Rank(const CardFace& face) {
    const auto v = Numbers::ParseInt(face.name);
    return v && *v > 0 && *v < 1000 ? static_cast<int>(*v) : 0;
}

// The name carries the rank for comparing and the sprite carries the art: rank 11 of suit "x"
// becomes name "11" with sprite "card_J_x".
std::vector<CardFace> DoubleNothingCard::Suit(const std::string& suit) {
    static const char* kArt[] = {"2", "3", "4", "5", "6", "7", "8", "9", "10", "J", "Q", "K", "A"};
    std::vector<CardFace> out;
    for (int rank = 2; rank <= 14; ++rank)
        out.push_back({std::to_string(rank), std::string("card_") + kArt[rank - 2] + "_" + suit});
    return out;
}

std::pair<CardFace, CardFace> DoubleNothingCard::Deal(const std::vector<CardFace>& deck) {
    std::pair<CardFace, CardFace> dealt;
    if (deck.size() < 2) {
        Log::Error("The card game's deck has fewer than two cards");
        return dealt;
    }
    // Comparing with the first card is enough: if none differs from it, all ranks are equal.
    // Without this check the loop below would never end on such a deck.
    const bool twoRanks =
        std::any_of(deck.begin(), deck.end(), [&](const CardFace& f) { return Rank(f) != Rank(deck.front()); });
    // The tie is still dealt, and since IsRight compares strictly, either pick then loses.
    if (!twoRanks) Log::Error("The card game's deck has only one rank; the deal cannot avoid a tie");
    // Each try starts from a full copy. From ranks 5, 5, 9, drawing both fives is thrown away and
    // both cards are drawn again.
    do {
        std::vector<CardFace> temp = deck;
        const int l = Random::Range(0, static_cast<int>(temp.size()));
        dealt.first = temp[l];
        // Removes the first card so that the same one cannot be drawn twice.
        temp.erase(temp.begin() + l);
        const int r = Random::Range(0, static_cast<int>(temp.size()));
        dealt.second = temp[r];
    } while (twoRanks && Rank(dealt.first) == Rank(dealt.second));
    return dealt;
}

void DoubleNothingCard::ShowAmounts() {
    if (currentWin) currentWin->text = GameController::FormatN0(stake_.AmountAtStake());
    if (bonusWin) bonusWin->text = GameController::FormatN0(stake_.NextAmount());
    if (factorText) factorText->text = stake_.FactorText();
}

void DoubleNothingCard::LoadAmounts() { ShowAmounts(); }

// The two cards are themselves the call buttons, so calls switches both together.
void DoubleNothingCard::SetControls(bool calls, bool close) {
    SetInteractable(leftCard, calls);
    SetInteractable(rightCard, calls);
    SetInteractable(closeBtn, close);
}

void DoubleNothingCard::InItGame() {
    if (win1) win1->Stop();
    if (win2) win2->Stop();
    // Cleared first, or each round would add another 52 cards to a full deck.
    tempcards.clear();
    for (const auto* suit : {&spadecards, &clubCard, &diamondCard, &heartCards})
        tempcards.insert(tempcards.end(), suit->begin(), suit->end());
    LoadSpriteForGame();
}

// Turns both cards face down at full size before dealing, since the previous round left them
// showing their faces.
void DoubleNothingCard::LoadSpriteForGame() {
    SetControls(true, true);
    for (Button* card : {leftCard, rightCard}) {
        ShowFace(card, cardBack);
        if (card) {
            card->gameObject->transform.localScale = {1, 1};
        }
    }
    auto [left, right] = Deal(tempcards);
    leftCardSprite = left;
    rightCardSprite = right;
}

void DoubleNothingCard::OnClickLeftCard() { Pick(true); }
void DoubleNothingCard::OnClickRightCard() { Pick(false); }

// Both cards turn over whichever was picked. BeginCall comes first, so a refused click changes
// nothing.
void DoubleNothingCard::Pick(bool left) {
    if (!BeginCall()) return;
    bLeft = left;
    Play(flipSound);
    StartCoroutine(RotateCardToFace(leftCard, leftCardSprite));
    StartCoroutine(RotateCardToFace(rightCard, rightCardSprite));
    // Right or wrong is settled now from the dealt faces; only its announcement waits. The 0.7 s
    // delay outlasts the flip of two 0.3 s halves.
    ScheduleResult("CheckForResult", kResultDelay, IsRight(left, leftCardSprite, rightCardSprite));
}

// The face is taken by value, so the coroutine keeps its own copy across frames even if a new deal
// replaces the member.
Routine DoubleNothingCard::RotateCardToFace(Button* card, CardFace face) {
    if (!card) co_return;
    WeakObject obj(card->gameObject);
    // A turn about the vertical axis, drawn as the card's width following cos of the angle.
    auto pose = [&obj](double angle, double scale) {
        if (GameObject* o = obj.get())
            o->transform.localScale = {static_cast<float>(scale * std::cos(angle * kPi / 180)),
                                       static_cast<float>(scale)};
    };
    for (int half = 0; half < 2; ++half) {
        double t = 0;
        while (t < kTurnHalf) {
            // The object may have been destroyed while the coroutine was suspended; the turn then
            // stops.
            if (!obj.get()) co_return;
            const double k = t / kTurnHalf;
            // The first half turns 0 to 90 degrees while growing to 1.2, the second reverses both.
            // At 0.15 s, k is 0.5, so the angle is 45, the scale 1.1 and the drawn width about
            // 0.78.
            pose(half == 0 ? 90 * k : 90 * (1 - k), half == 0 ? 1 + 0.2 * k : 1.2 - 0.2 * k);
            co_await NextFrame{};
            t += Time::deltaTime;
        }
        if (half == 0) {
            // The loop can end short of 90 degrees, so the card is set exactly edge-on, with
            // almost no width, to hide the change of picture.
            pose(90, 1.2);
            ShowFace(card, face.sprite);
        }
    }
    // Frame times rarely land on the end, so the resting pose is set outright.
    pose(0, 1);
}

// Pick schedules this by its name as a string, so renaming one means renaming the other.
void DoubleNothingCard::CheckForResult() { FinishCall(); }

void DoubleNothingCard::OnRightCall() {
    if (win1) win1->Play();
    if (win2) win2->Play();
    Play(winSound);
}

void DoubleNothingCard::OnWrongCall() { Play(looseSound); }

void DoubleNothingCard::ResetForNewGame() {
    bLeft = true;
    InItGame();
    LoadAmounts();
}

void DoubleNothingCard::Close() { CollectAndClose(); }

// The faces are reported from the deal onwards, before the cards turn.
void DoubleNothingCard::Inspect(nlohmann::json& out) const {
    DoubleNothingPanel::Inspect(out);
    out["leftCardSprite"] = leftCardSprite.name;
    out["rightCardSprite"] = rightCardSprite.name;
    out["bLeft"] = bLeft;
    out["tempcards"] = tempcards.size();
    out["currentwinAmt"] = stake_.AmountAtStake();
    out["bonusWinAmt"] = stake_.NextAmount();
    out["currentFactor"] = stake_.Factor();
}
