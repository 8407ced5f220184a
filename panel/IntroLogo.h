#pragma once

#include "editor/ui/FoldMask.h"
#include "panel/FunView.h"

// The panel's opening animation: the wordmark fades in large in the middle, is wave-folded ever
// deeper and released, then shrinks and glides into the top-left corner, landing exactly on the
// static logo's rectangle. The curves below are functions of the time since the intro started.
namespace txpanel::intro
{
constexpr double length = 2.6; // seconds; the frame at or after it ends the intro

/** 1 - (1 - min(1, 4t))^3: 0 at the start, 1 from 0.25 s. */
float opacity (double t) noexcept;

/** Fold depth: 0 until 0.35 s, rising as a square to 1 at 1.45 s, held for 0.2 s, falling as a
    cube to 0 at 1.85 s. */
float foldAmount (double t) noexcept;

/** The glide into the corner: 0 until 2.1 s, easing in and out to exactly 1 at 2.5 s. */
float glide (double t) noexcept;

/** Where a logo of lw x lh pixels sits at glide e, in panel units: 330 wide centred at (450, 225)
    at e = 0, the static logo's rectangle (24 high, top-left at (24, 14)) at e = 1. Every edge
    moves linearly with e, and e = 1 gives that rectangle exactly. */
juce::Rectangle<float> logoArea (float e, int lw, int lh) noexcept;

/** The static logo's rectangle for a logo of lw x lh pixels. */
juce::Rectangle<float> restingArea (int lw, int lh) noexcept;

/** The folded frame's rectangle around a logo area: 1.9 times as wide and 40 units taller, the
    logo's own area in the middle. */
juce::Rectangle<float> foldedArea (juce::Rectangle<float> logoArea) noexcept;
} // namespace txpanel::intro

/** The intro's pictures, kept for the panel's life and reused by later intros: the wordmark's fold
    mask at the size last wanted (0 x 0 until the first folded frame) and the buffers and image
    every folded frame is rendered in, so that frames of one size allocate nothing. */
struct FunView::IntroLogo
{
    IntroLogo() { mask.width = mask.height = 0; }

    txui::FoldMask mask;
    txui::FoldFrame frame;
};
