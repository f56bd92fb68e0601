// The right-hand column: footswitch with lamp and status text, and the IN / OUT level meters.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>

#include "editor/bypass_column.h"
#include "editor/face_parts.h"
#include "ui/interact.h"
#include "ui/knob.h"
#include "ui/switch.h"

namespace skarnvel::editor {

namespace id = plugin::param_id;

// GetID hashes the name onto the current window's id stack, so this gives the footswitch's id only
// inside the face window with no other id pushed.
ImGuiID footswitch_id() { return ImGui::GetID("skarnvel-bypass-footswitch"); }

std::string footswitch_tooltip(bool bypassed) {
    return std::string("Skarnvel is ")
        .append(bypassed ? "BYPASSED" : "ENGAGED")
        .append(". Click, Space or Enter to ")
        .append(bypassed ? "engage it" : "bypass it")
        .append(".");
}

// A stored NaN means that this window has not drawn the lamp yet. A state change in mid-fade turns
// round from the level reached, without a jump.
float lamp_level(ImGuiID footswitch, bool engaged, bool reduced_motion) {
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID key = ImHashStr("lit", 0, footswitch);
    const float target = engaged ? 1.0f : 0.0f;
    // The pointer goes straight into the storage's array and holds only until another key is
    // inserted there.
    float* level = storage->GetFloatRef(key, std::numeric_limits<float>::quiet_NaN());
    if (std::isnan(*level) || reduced_motion) {
        // A new window shows the lamp as it is; reduced motion jumps at once.
        *level = target;
    } else {
        // At 60 frames a second one step is 0.0167 / 0.12 = 0.14, so a full fade takes 8 frames.
        // The min and max stop the last step exactly on the target, which the comparison below
        // needs to end the wake-ups.
        const float step = std::max(ImGui::GetIO().DeltaTime, 0.0f) / lamp_fade_seconds;
        *level = *level < target ? std::min(*level + step, target) : std::max(*level - step, target);
    }
    if (*level != target) ui::wake_after(0.0);  // still fading: the next tick brings the next step
    return *level;
}

// The local bypassed starts as the frame's one reading and flips on activation, so lamp, switch
// and text answer a click in the same frame. f.bypassed keeps the old value until a later frame
// reads the parameter again.
void bypass_column(Frame& f) {
    ImDrawList* p = f.painter;
    const FaceLayout& l = f.layout;
    const float s = f.s;
    const bool hc = f.high_contrast();

    // 1-3. One region over lamp, footswitch and status strip.
    const ImGuiID fid = footswitch_id();
    bool bypassed = f.bypassed;
    const ui::Response r = ui::activatable(fid, l.bypass_block, ui::a11y::Role::CheckBox,
                                           bypassed ? "Skarnvel bypassed" : "Skarnvel engaged", !bypassed);
    // The name stays while the state flips; readers hear the state as the check box's checked
    // state and, as the face words it, as the description after the name.
    if (ui::a11y::Node* node = ui::a11y::tree().edit(r.id)) {
        node->name = "Skarnvel";
        node->status = bypassed ? "bypassed" : "engaged";
    }
    if (r.hovered) ui::tooltip(footswitch_tooltip(bypassed));
    if (r.menu) f.sink.context_menu(id::bypass, *r.menu);
    if (r.activated) {
        ui::automate(f.sink, id::bypass, bypassed ? 0.0f : 1.0f);
        bypassed = !bypassed;  // the column shows the new state from this frame on
    }

    // 4. Lamp.
    const float level = lamp_level(fid, !bypassed, f.face.reduced_motion);
    ui::paint_lamp(p, l.lamp.center(), l.lamp.width() / 2, level, f.skin);

    // 5. Footswitch body; it moves down by s while held.
    const ImVec2 c = l.footswitch_rect.center();
    const float big_r = l.footswitch_rect.width() / 2;
    const bool pressed = r.active;
    const float drop = pressed ? s : 0.0f;
    if (pressed) {
        p->AddCircleFilled({c.x, c.y + 1.5f * s}, 0.98f * big_r, im(black(150)));
    } else {
        p->AddCircleFilled({c.x, c.y + 4.0f * s}, 1.02f * big_r, im(black(210)));
    }
    // make_skin puts the footswitch texture in slot 6 by the same bare number, so the two must
    // change together.
    const ImTextureID image = f.skin.images[6];
    if (hc || image == nullptr) {
        p->AddCircleFilled({c.x, c.y + drop}, big_r, im(black()));
        p->AddCircle({c.x, c.y + drop}, big_r, im(f.skin.ink), 0, 2.0f * s);
        p->AddCircle({c.x, c.y + drop}, 0.6f * big_r, im(f.skin.ink), 0, 1.5f * s);
    } else {
        const ImU32 tint = pressed ? im(ui::rgb(217, 217, 217)) : IM_COL32_WHITE;
        p->AddImage(image, {l.footswitch_rect.min.x, l.footswitch_rect.min.y + drop},
                    {l.footswitch_rect.max.x, l.footswitch_rect.max.y + drop}, {0, 0}, {1, 1}, tint);
    }

    // 6. Status text, underlined while engaged.
    const Font font = family_font(std::min(0.72f * l.status_strip.height(), 18.0f * s));
    const Color colour = bypassed ? f.skin.secondary : hc ? ui::hex(0xFFFFFF) : ui::hex(0xFAF4EE);
    const ui::Rect text = shadow_text(p, l.status_strip.center(), Anchor::CenterCenter,
                                      bypassed ? "BYPASSED" : "ENGAGED", font, colour, s);
    if (!bypassed) {
        const float y = text.max.y + 2.0f * s;
        p->AddLine({text.min.x, y}, {text.max.x, y}, im(f.skin.accent), 2.0f * s);
    }

    // 7. Focus ring: a circle 5s outside the footswitch.
    if (r.focused) {
        const ImVec2 fc{c.x, c.y + drop};
        const float radius = big_r + 5.0f * s;
        if (hc) {
            p->AddCircle(fc, radius, im(ui::hex(0xFFFFFF)), 0, 2.5f * std::max(s, 1.0f));
        } else {
            const float m = std::max(s, 0.8f);
            // The wider dark ring leaves a rim of 1.25m on both sides of the light one, so the
            // mark shows on light and dark ground.
            p->AddCircle(fc, radius, im(black(220)), 0, 4.5f * m);
            p->AddCircle(fc, radius, im(f.skin.ink), 0, 2.0f * m);
        }
    }
}

float meter_fill(float level) noexcept {
    // Negated so that NaN fails too; zero and negative levels must not reach the logarithm.
    if (!(std::isfinite(level) && level > 0.0f)) return 0.0f;
    // Level 1.0 is 0 dB and gives 60 / 66 = 10/11; level 0.1 is -20 dB and gives 40 / 66 = 0.61.
    return std::clamp((20.0f * std::log10(level) + 60.0f) / 66.0f, 0.0f, 1.0f);
}

// Each clip overwrites the stored time for its meter and so restarts the hold; a level of exactly
// 1.0 is no clip.
bool clip_lit(std::uint32_t meter, float level) {
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID key = ImHashData(&meter, sizeof meter, ImHashStr("skarnvel-meter-clip"));
    const double now = ImGui::GetTime();
    // ImGuiStorage holds floats: after a day of input time they still resolve 10 ms.
    if (std::isfinite(level) && level > 1.0f) storage->SetFloat(key, static_cast<float>(now));
    const float since = storage->GetFloat(key, std::numeric_limits<float>::quiet_NaN());
    // A clip at 10.0 s seen at 11.0 s has 0.5 s left, and from 11.5 s the light is out. Without
    // any clip since is NaN, and the test below gives false.
    const double left = clip_hold_seconds - (now - static_cast<double>(since));
    const bool lit = std::isfinite(since) && left > 0.0;
    // The light goes out by itself: a frame is due when the hold ends.
    if (lit) ui::wake_after(left);
    return lit;
}

namespace {

// The two bars (left, right) of a meter column.
std::vector<ui::Rect> meter_bars(const ui::Rect& column, float s) {
    // look and paint_meters both take the bars from here, so the rows look reports match the ones
    // painted. The insets leave room for the tick labels on the left and the caption on top.
    return ui::segment_rects(
        {{column.min.x + 29.0f * s, column.min.y + 21.0f * s}, {column.max.x - 5.0f * s, column.max.y - 3.0f * s}}, 2,
        3.0f * s);
}

// Where a bar's fill starts, in points from the top of the window.
float fill_top(const ui::Rect& bar, float fill) noexcept {
    const float h = bar.height();
    // The top eleventh belongs to the clip light: with h = 110, 0 dB fills 100 and anything louder
    // still fills 100.
    return std::max(bar.min.y + h / 11.0f, bar.max.y - h * fill);
}

}  // namespace

// Works out what the controls and meters would show, without drawing or touching window storage.
// Fill edges become physical pixel rows, so a level change too small to move one gives the same
// row.
FaceLook look(const EditorContext& context, ImVec2 display, float pixel_scale) {
    FaceLook out;
    const auto infos = plugin::SkarnvelParams::describe();
    for (std::size_t i = 0; i < infos.size(); ++i) out.values[i] = context.normalized(infos[i].id);
    const FaceLayout layout = FaceLayout::create({{0.0f, 0.0f}, display});
    const std::array<const ui::Rect*, 2> columns{&layout.meter_in, &layout.meter_out};
    for (std::size_t c = 0; c < columns.size(); ++c) {
        const std::vector<ui::Rect> bars = meter_bars(*columns[c], layout.scale);
        for (std::size_t b = 0; b < 2; ++b) {
            // The index 2 * c + b runs from 0 to 3, IN's two bars before OUT's, and meter_ids has
            // to keep that order.
            const float level = context.meter(plugin::meter_ids[2 * c + b]);
            const float fill = meter_fill(level);
            // An empty bar draws no fill at all, whatever row its top would be.
            out.meter_rows[2 * c + b] =
                fill > 0.0f ? static_cast<int>(std::lround(fill_top(bars[b], fill) * pixel_scale)) : -1;
            out.clipping[2 * c + b] = std::isfinite(level) && level > 1.0f;
        }
    }
    return out;
}

void paint_meter_bar(Frame& f, const ui::Rect& bar, std::uint32_t meter) {
    ImDrawList* p = f.painter;
    const float s = f.s;
    const bool hc = f.high_contrast();
    const float level = f.context.meter(meter);
    const float fill = meter_fill(level);
    // This call also records a clip, so it has to run for each bar in every frame; skipping it
    // would lose a short peak.
    const bool lit = clip_lit(meter, level);
    const float h = bar.height();
    const float yc = bar.min.y + h / 11.0f;

    p->AddRectFilled({bar.min.x, yc}, bar.max, im(ui::hex(0x0A0F14)));
    Color light = lit ? ui::hex(0xF02C1E) : ui::hex(0x340E0C);
    if (hc) light = lit ? f.skin.ink : ui::rgb(40, 40, 40);
    p->AddRectFilled(bar.min, {bar.max.x, yc - s}, im(light));
    if (fill > 0.0f) {
        const ui::Rect filled{{bar.min.x, fill_top(bar, fill)}, bar.max};
        if (hc) {
            p->AddRectFilled(filled.min, filled.max, im(f.skin.ink));
        } else {
            // The gradient gets the filled part, not the whole bar, so both end colours show at
            // any level.
            ui::fill_gradient(p, filled, ui::rgb(244, 124, 60), ui::rgb(120, 54, 18));
        }
    }
}

// Face::draw records the index and vertex range that this call adds to f.painter, so all drawing
// for the meters has to happen in here and on that list.
void paint_meters(Frame& f) {
    ImDrawList* p = f.painter;
    const float s = f.s;
    const bool hc = f.high_contrast();
    struct Column {
        const ui::Rect* rect;
        std::string_view caption;
        std::uint32_t left;
        std::uint32_t right;
    };
    const std::array<Column, 2> columns{{
        {&f.layout.meter_in, "IN", plugin::meter_id::input_left, plugin::meter_id::input_right},
        {&f.layout.meter_out, "OUT", plugin::meter_id::output_left, plugin::meter_id::output_right},
    }};
    const Font mono = monospace_font(std::max(8.0f * s, 9.0f));
    for (const Column& column : columns) {
        const float x0 = column.rect->min.x;
        const float y0 = column.rect->min.y;
        const float x1 = column.rect->max.x;
        const float y1 = column.rect->max.y;
        shadow_text(p, {(x0 + 26.0f * s + x1 - 2.0f * s) / 2, y0 + 11.0f * s}, Anchor::CenterBottom, column.caption,
                    family_font(std::max(11.0f * s, 10.0f)), f.skin.secondary, s);
        anchored_text(p, {x0 + 22.0f * s, y0 + 11.0f * s}, Anchor::RightBottom, "dB", mono, f.skin.secondary);
        if (hc) {
            const ui::Rect well{{x0 + 26.0f * s, y0 + 18.0f * s}, {x1 - 2.0f * s, y1}};
            p->AddRectFilled(well.min, well.max, im(ui::rgb(3, 4, 5)), corner(2.0f * s));
            ui::stroke_inside(p, well, corner(2.0f * s), f.skin.ink, 1.0f);
        }
        const std::vector<ui::Rect> bars = meter_bars(*column.rect, s);
        paint_meter_bar(f, bars[0], column.left);
        paint_meter_bar(f, bars[1], column.right);

        const float length = bars[0].height();
        const float yb = bars[0].max.y;
        // Each pair is a height in elevenths of the bar and its label: (dB + 60) / 6, so -12 dB
        // stands at 8. This is meter_fill's scale in steps of 6 dB; changing its range means
        // changing these too.
        static constexpr std::array<std::pair<float, std::string_view>, 4> ticks{
            {{10.0f, "0"}, {8.0f, "-12"}, {6.0f, "-24"}, {2.0f, "-48"}}};
        for (const auto& [eleventh, label] : ticks) {
            const float y = yb - length * eleventh / 11.0f;
            p->AddLine({x0 + 22.0f * s, y}, {x0 + 25.0f * s, y}, im(f.skin.secondary), 1.0f);
            anchored_text(p, {x0 + 21.0f * s, y}, Anchor::RightCenter, label, mono, f.skin.secondary);
        }
    }
}

}  // namespace skarnvel::editor
