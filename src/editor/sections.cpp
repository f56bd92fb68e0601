// The body of the face: plate (or its flat high-contrast replacement), the three knob
// sections with their titles, the voicing selector and the fifteen knobs.
#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <string>
#include <string_view>

#include "editor/face_parts.h"
#include "editor/sections.h"
#include "plugin/params.h"
#include "ui/interact.h"
#include "ui/knob.h"
#include "ui/switch.h"

namespace skarnvel::editor {
namespace {

namespace id = plugin::param_id;

// Paints the editor face in two layers: paint_plate lays the background, then paint_sections draws
// titles, knobs and the voicing selector over it, so the plate has to come first or it would cover
// them. Both branch on f.high_contrast() for a flat or a textured look and on f.bypassed for a
// subdued one. The knob table is built from the parameter table, and fit_row settles a row's
// labels before its knobs are drawn. Each knob and the selector first run a hidden kit widget for
// input, then paint from its response and the parameter value.
Color hc_white() { return ui::hex(0xFFFFFF); }

// Points of the face's value arcs (track and value), start and end included.
constexpr int arc_points = 49;

// A dashed closed path through `corners`; dashes run on across the corners.
void dashed_loop(ImDrawList* painter, const std::array<ImVec2, 4>& corners, float dash, float gap, Color colour,
                 float width) {
    const ImU32 c = im(colour);
    const float period = dash + gap;
    // Written as a negation so that NaN is turned away too. With a zero period each step below
    // would be zero and the walk along a side would never end.
    if (!(period > 0.0f)) return;
    float phase = 0.0f;  // distance along the current period
    for (std::size_t i = 0; i < corners.size(); ++i) {
        const ImVec2 a = corners[i];
        const ImVec2 b = corners[(i + 1) % corners.size()];
        const float len = std::hypot(b.x - a.x, b.y - a.y);
        // Coinciding corners give no direction to divide out. The side is skipped and phase stays
        // as it is, so the pattern continues on the next side.
        if (!(len > 0.0f)) continue;
        const ImVec2 dir{(b.x - a.x) / len, (b.y - a.y) / len};
        float t = 0.0f;
        while (t < len) {
            const bool drawing = phase < dash;
            // Distance to the next switch between dash and gap, cut to the side's end just below.
            // With dash 7 and gap 4.2, a side of 10 gets 7 drawn and 3 blank; phase is then 10, so
            // the next side starts with the remaining 1.2 of gap.
            const float left = drawing ? dash - phase : period - phase;
            const float step = std::min(left, len - t);
            if (drawing) {
                painter->AddLine({a.x + dir.x * t, a.y + dir.y * t},
                                 {a.x + dir.x * (t + step), a.y + dir.y * (t + step)}, c, width);
            }
            t += step;
            phase += step;
            if (phase >= period) phase -= period;
        }
    }
}

}  // namespace

// Percent leaves the switch for the shared return at the end, which also serves a kind that
// matches no case.
ui::ValueFormat face_value_format(const plugin::FaceFormat& format) {
    switch (format.kind) {
        case plugin::FaceFormat::Kind::Decibels:
            return ui::ValueFormat::linear(1, format.min_db, format.max_db, "dB");
        case plugin::FaceFormat::Kind::Choices:
            return ui::ValueFormat::choices({format.choices.begin(), format.choices.end()});
        case plugin::FaceFormat::Kind::Percent:
            break;
    }
    return ui::ValueFormat::percent();
}

// An id without a table entry still gives a usable control: percent format, empty labels and the
// id kept. Labels are views, so the text they refer to has to outlive the control.
Control face_control(std::uint32_t param) {
    const plugin::ParamInfo* info = plugin::find_param(param);
    if (info == nullptr) return Control{ui::ValueFormat::percent(), {}, {}, param};
    return Control{face_value_format(info->face_format), info->face_label, info->face_short_label, param};
}

// Built on the first call and kept for the program's life, so references and pointers into it stay
// valid. The order must match the layout's sections, because paint_sections pairs the two by
// index.
const std::array<Section, 3>& sections() {
    // Which knobs each section holds, in drawing order; their labels and formats are the
    // parameter table's.
    static const std::array<Section, 3> table{{
        {"CHAIN DRIVE",
         {face_control(id::distortion), face_control(id::chainsaw_mix), face_control(id::low_mix),
          face_control(id::level)}},
        {"PARALLEL DESTRUCTION",
         {face_control(id::low), face_control(id::lower_mid), face_control(id::mid_freq), face_control(id::high),
          face_control(id::saturation)}},
        {"DYNAMICS & FILTER",
         {face_control(id::crossover), face_control(id::drive), face_control(id::compression), face_control(id::punch),
          face_control(id::low_cut), face_control(id::mix_limit)}},
    }};
    return table;
}

// Each round measures all labels, then shortens at most one and measures again, so there are at
// most n shortenings. Controls and knobs are paired by index up to the shorter list, and the
// returned texts are views of the controls' labels.
std::vector<LabelFit> fit_row(const std::vector<const Control*>& controls, const std::vector<ui::KnobGeometry>& knobs,
                              float s) {
    const std::size_t n = std::min(controls.size(), knobs.size());
    // The size aimed for, with a floor of 10: s = 1 gives 11.5, while s = 0.8 would give 9.2 and
    // is raised to 10.
    const float t = std::max(11.5f * s, 10.0f);
    std::vector<float> available(n);
    std::vector<bool> shortened(n, false);
    // The second term equals the padding that knob() adds around the text in its label box, so the
    // two must change together. At s = 1 a label rectangle 80 wide leaves 66 for the text.
    for (std::size_t i = 0; i < n; ++i) available[i] = knobs[i].label_rect.width() - 4.0f - 10.0f * std::max(s, 0.6f);
    auto text_of = [&](std::size_t i) { return shortened[i] ? controls[i]->short_label : controls[i]->label; };

    std::vector<float> sizes(n, 0.0f);
    for (;;) {
        // A label for which best_size finds no size counts as 0, which fails the test below and
        // puts it first in line for shortening.
        for (std::size_t i = 0; i < n; ++i) sizes[i] = best_size(text_of(i), t, available[i]).value_or(0.0f);
        const float smallest = n == 0 ? t : *std::min_element(sizes.begin(), sizes.end());
        if (smallest >= t - 1.0f) break;
        std::optional<std::size_t> pick;
        for (std::size_t i = 0; i < n; ++i) {
            // A short label equal to the full one gains no room, so it is not a candidate; without
            // candidates the loop ends.
            if (shortened[i] || controls[i]->short_label == controls[i]->label) continue;
            // The strict comparison keeps the leftmost knob when sizes tie.
            if (!pick || sizes[i] < sizes[*pick]) pick = i;
        }
        if (!pick) break;
        shortened[*pick] = true;
    }
    // Both exits come straight after a measurement, before another label is shortened, so sizes
    // still matches the texts chosen.
    const float smallest = n == 0 ? t : *std::min_element(sizes.begin(), sizes.end());
    const float row_size = std::max(smallest, 10.0f);
    std::vector<LabelFit> out;
    out.reserve(n);
    const Font font = family_font(row_size);
    // Widths are measured again at the shared row size, since sizes holds each label's own best
    // size. knob() uses them for its label boxes.
    for (std::size_t i = 0; i < n; ++i) out.push_back({text_of(i), row_size, text_width(text_of(i), font)});
    return out;
}

void paint_plate(Frame& f) {
    ImDrawList* p = f.painter;
    const FaceLayout& l = f.layout;
    const float s = f.s;
    if (!f.high_contrast()) {
        const float fw = l.face.width();
        // Set once one tile is painted. A tile without a texture is skipped, and the plain fill is
        // used only when no tile at all could be drawn.
        bool drawn = false;
        if (f.face.art) {
            for (const Art::Tile& tile : f.face.art->plate_tiles) {
                if (tile.texture == nullptr) continue;
                // u0 and u1 are fractions of the face's width: a tile from 0.5 to 1 covers the
                // right half, at full height.
                p->AddImage(tile.texture, {l.face.min.x + tile.u0 * fw, l.face.min.y},
                            {l.face.min.x + tile.u1 * fw, l.face.max.y});
                drawn = true;
            }
        }
        if (!drawn) {
            // No plate texture (a renderer that refused the upload): a plain dark face keeps
            // everything legible.
            p->AddRectFilled(l.face.min, l.face.max, im(ui::hex(0x121418)));
        }
        // The darkening goes over the plate but under the titles and knobs, which are painted
        // later and dim themselves. The side panel is left as it is.
        if (f.bypassed) {
            for (const SectionLayout& section : l.sections) {
                const ui::Rect r = section.panel.grown(3.0f * s);
                p->AddRectFilled(r.min, r.max, im(black(128)), corner(6.0f * s));
            }
        }
        return;
    }
    // Flat face: black panels with white outlines, dashed while bypassed.
    p->AddLine({l.header.min.x, l.header.max.y}, {l.header.max.x, l.header.max.y}, im(hc_white()), 1.5f);
    for (const SectionLayout& section : l.sections) {
        const ui::Rect& r = section.panel;
        p->AddRectFilled(r.min, r.max, im(black()), corner(4.0f * s));
        if (!f.bypassed) {
            ui::stroke_inside(p, r, corner(4.0f * s), hc_white(), 1.5f);
        } else {
            // The dash stops shrinking below s = 0.75, where it is 5.25 long. At s = 1 it is 7
            // with a gap of 4.2.
            const float dash = 7.0f * std::max(s, 0.75f);
            // AddLine centres its stroke on the path, so the path moves in by half the 1.5 line
            // width to keep the stroke within the panel.
            const ui::Rect in = r.grown(-0.75f);
            dashed_loop(p, {in.min, ImVec2{in.max.x, in.min.y}, in.max, ImVec2{in.min.x, in.max.y}}, dash, 0.6f * dash,
                        hc_white(), 1.5f);
        }
    }
    // The side panel keeps its solid outline while bypassed; only the section panels change to
    // dashes.
    p->AddRectFilled(l.side_panel.min, l.side_panel.max, im(black()), corner(4.0f * s));
    ui::stroke_inside(p, l.side_panel, corner(4.0f * s), hc_white(), 1.5f);
}

namespace {

void section_title(Frame& f, const SectionLayout& layout, std::string_view title) {
    ImDrawList* p = f.painter;
    const float s = f.s;
    const Font font = family_font(std::max(13.0f * s, 10.0f));
    const float spacing = 3.4f * s;
    const ImVec2 size{spaced_width(title, font, spacing), text_height(font)};
    const ImVec2 c = layout.title_band.center();
    const ImVec2 pos{c.x - size.x / 2, c.y - size.y / 2};
    Color colour = f.skin.ink;
    if (!f.high_contrast()) {
        // Dimming is limited to the textured face. In high contrast the title keeps full ink and
        // the dashed panel outline shows the bypass.
        if (f.bypassed) colour = ui::dim(f.skin.ink, 0.5f);
        p->AddRectFilled({pos.x - 8.0f * s, pos.y - 3.0f * s}, {pos.x + size.x + 8.0f * s, pos.y + size.y + 3.0f * s},
                         im(black(170)), corner(2.0f * s));
        // A dark copy shifted up and left, drawn before the title so that the title lies on top
        // and only an edge remains visible.
        spaced_text(p, {pos.x - 0.6f * s, pos.y - 0.7f * s}, title, font, spacing, black(200));
    }
    spaced_text(p, pos, title, font, spacing, colour);
}

void voicing_selector(Frame& f, const ui::Rect& rect) {
    ImDrawList* p = f.painter;
    const float s = f.s;
    const bool hc = f.high_contrast();
    // The pointer is used directly, so the parameter table must contain id::mode.
    const plugin::ParamInfo& mode = *plugin::find_param(id::mode);
    const std::span<const std::string_view> options = mode.face_format.choices;
    const float v = f.value(id::mode);

    ui::Selector selector;
    selector.label = mode.face_label;
    selector.options.assign(options.begin(), options.end());
    selector.id = id::mode;
    selector.value = v;
    selector.bypassed = f.bypassed;
    ui::SelectorResponse response;
    {
        ui::InvisibleScope hidden;  // the kit's widget handles input only; the face paints it
        response = selector.show(rect, s, f.skin, f.sink);
    }
    // v was read before the widget ran, so a choice made in this frame is taken from the response;
    // otherwise the highlight would lag one frame behind the click.
    const std::size_t shown = response.chosen ? *response.chosen : ui::selector_index(v, options.size());

    const ui::Rect well = rect.grown(1.5f * s);
    p->AddRectFilled(well.min, well.max, im(ui::hex(0x040506)), corner(3.0f * s));
    const std::vector<ui::Rect> segments = ui::segment_rects(rect, options.size(), 2.0f * s);
    // Sizing below reads segments[0], so an empty list has to end here, with only the well
    // painted.
    if (segments.empty()) return;

    // Starting size, between 10 and 10.5 * s: at s = 1 a segment 30 high gives 12.6, cut to 10.5,
    // and one 20 high gives 8.4, raised to 10.
    const float f0 = std::max(10.0f, std::min(0.42f * segments[0].height(), 10.5f * s));
    float size = f0;
    // All options share the smallest fitted size. The loop indexes segments by option, so it
    // relies on segment_rects giving one rectangle per option.
    for (std::size_t i = 0; i < options.size(); ++i) {
        size = std::min(size, best_size(options[i], f0, segments[i].width() - 6.0f).value_or(10.0f));
    }
    const Font font = family_font(size);
    const bool pointer_known = ImGui::IsMousePosValid();
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    const float r2 = corner(2.0f * s);

    for (std::size_t i = 0; i < segments.size(); ++i) {
        const ui::Rect& seg = segments[i];
        const bool selected = i == shown;
        // Without a valid pointer position no segment counts as hovered.
        const bool hovered = pointer_known && seg.contains(mouse);
        Color text;
        // High contrast marks the choice by swapping black and white, and shows neither hover nor
        // bypass here.
        if (hc) {
            p->AddRectFilled(seg.min, seg.max, im(selected ? hc_white() : black()));
            ui::stroke_inside(p, seg, 0.0f, hc_white(), 1.5f * s);
            text = selected ? black() : hc_white();
        } else if (selected) {
            const Color mark = f.bypassed ? ui::hex(0x363C42) : f.skin.accent;
            if (f.bypassed) {
                ui::fill_gradient(p, seg, ui::rgb(3, 4, 6), ui::rgb(7, 10, 13));
            } else {
                ui::fill_gradient(p, seg, ui::hex(0x05080C), ui::hex(0x0E131A));
            }
            ui::stroke_inside(p, seg, r2, ui::scaled(mark, 0.7f), s);
            const float cx = seg.center().x;
            const float cy = seg.max.y - 5.0f * s;
            p->AddRectFilled({cx - 13.0f * s, cy - 0.9f * s}, {cx + 13.0f * s, cy + 0.9f * s}, im(mark), 1.0f);
            text = f.bypassed ? ui::dim(f.skin.ink, 0.5f) : f.skin.ink;
        } else {
            Color fill = hovered ? ui::rgb(12, 27, 44) : ui::rgb(10, 17, 26);
            Color outline = ui::rgb(84, 55, 40);
            text = f.skin.secondary;
            if (f.bypassed) {
                fill = hovered ? ui::rgb(6, 14, 22) : ui::rgb(5, 9, 13);
                outline = ui::rgb(42, 28, 20);
                text = ui::dim(f.skin.secondary, 0.5f);
            }
            p->AddRectFilled(seg.min, seg.max, im(fill), r2);
            ui::stroke_inside(p, seg, r2, outline, 1.0f);
        }
        const ImVec2 c = seg.center();
        // Raised by one scaled pixel in every segment, selected or not, so the text does not jump
        // when the selection moves.
        anchored_text(p, {c.x, c.y - s}, Anchor::CenterCenter, options[i], font, text);
        if (response.focused && *response.focused == i) focus_rect(p, seg, s, f.skin);
    }
}

// An unknown parameter falls back to the middle of the normalized range.
float default_normalized(std::uint32_t param) {
    const plugin::ParamInfo* info = plugin::find_param(param);
    return info != nullptr ? static_cast<float>(plugin::to_normalized(*info, info->default_plain)) : 0.5f;
}

// Input comes first and painting follows in layers from back to front: track, value arc, body,
// pointer, focus ring, then the text boxes. g places the parts, and fit carries the label already
// chosen for the whole row.
void knob(Frame& f, const Control& control, std::string_view group, const ui::KnobGeometry& g, const LabelFit& fit) {
    ImDrawList* p = f.painter;
    const float s = f.s;
    const bool hc = f.high_contrast();
    const float k = f.k;

    ui::SkinKnob widget;
    widget.format = control.format;
    widget.name = control.label;
    widget.group = group;
    widget.id = control.id;
    widget.value = f.value(control.id);
    widget.default_value = default_normalized(control.id);
    widget.bypassed = f.bypassed;
    ui::Response response;
    {
        ui::InvisibleScope hidden;  // the kit's widget handles input only; the face paints it
        response = widget.show_at(g, s, f.skin, f.sink);
    }
    // Read again: an edit of this frame is already in the parameter set.
    const float t = ui::sanitize(f.value(control.id));

    const ImVec2 c = g.dial_rect.center();
    // The dial rectangle is 1.3 times the body's diameter, which leaves room for the arc. A
    // rectangle 78 wide gives r = 30, and at s = 1 the arc runs at radius 37, inside the
    // rectangle's half width of 39.
    const float r = g.dial_rect.width() / 2 / 1.3f;
    const float ring = r + std::max(7.0f * s, 6.0f);
    const float m = std::max(s, 0.8f);
    const float w = (hc ? 3.0f : 2.4f) * m;

    // Track and value arc.
    if (hc) {
        ui::arc(p, c, ring, 0.0f, 1.0f, arc_points, ui::rgb(70, 70, 70), w);
    } else {
        // Drawn under the track and 2.5 wider, so a dark rim of 1.25 shows on either side of it.
        ui::arc(p, c, ring, 0.0f, 1.0f, arc_points, black(190), w + 2.5f);
        ui::arc(p, c, ring, 0.0f, 1.0f, arc_points,
                ui::rgb(static_cast<std::uint8_t>(std::round(40 * k)), static_cast<std::uint8_t>(std::round(46 * k)),
                        static_cast<std::uint8_t>(std::round(54 * k))),
                w);
    }
    const auto [a, b] = ui::arc_span(t, false);
    if (ui::arc_shown(a, b)) {
        Color arc = f.bypassed ? ui::hex(0x363C42) : f.skin.accent;
        if (hc) arc = f.bypassed ? ui::rgb(150, 150, 150) : hc_white();
        ui::arc(p, c, ring, a, b, arc_points, arc, w);
    }

    // Body.
    const Color hc_edge = f.bypassed ? ui::rgb(120, 120, 120) : f.skin.ink;
    if (hc) {
        p->AddCircleFilled(c, r, im(black()));
        p->AddCircle(c, r, im(hc_edge), 0, 1.5f * s);
    } else {
        p->AddCircleFilled({c.x, c.y + 2.5f * s}, r, im(black(190)));
        // Tints the knob art by k, for example 128 at k = 0.5. The conversion to eight bits needs
        // k to lie between 0 and 1.
        const auto grey = static_cast<std::uint8_t>(std::round(255.0f * k));
        if (ImTextureID art = f.skin.knob_art(); art != nullptr) {
            p->AddImage(art, {c.x - r, c.y - r}, {c.x + r, c.y + r}, {0, 0}, {1, 1}, im(ui::rgb(grey, grey, grey)));
        } else {
            p->AddCircleFilled(c, r, im(ui::dim(ui::rgb(58, 58, 58), k)));
            // The inner disc ends at 0.86 of the radius, the same distance at which the pointer
            // ends.
            p->AddCircleFilled(c, 0.86f * r, im(ui::dim(ui::rgb(26, 26, 26), k)));
        }
        if (response.hovered) {
            p->AddCircle(c, r + s, im(ui::dim(f.skin.secondary, std::min(1.0f, 0.6f * k))), 0, s);
        }
    }

    // Pointer.
    const float angle = ui::value_angle(t);
    const ImVec2 from = ui::angle_point(c, angle, 0.25f * r);
    const ImVec2 to = ui::angle_point(c, angle, 0.86f * r);
    // Line width follows the knob within limits: at s = 1, r = 30 gives 3.6, cut to 3.5, and r =
    // 10 gives 1.2, raised to 1.5.
    const float pw = std::max(1.5f, std::min(0.12f * r, 3.5f * s));
    if (hc) {
        p->AddLine(from, to, im(hc_edge), pw);
        // A disc as wide as the line rounds off the pointer's outer end.
        p->AddCircleFilled(to, pw / 2, im(hc_edge));
    } else {
        const Color ink = ui::dim(f.skin.ink, k);
        p->AddLine(from, to, im(black(235)), pw + 2.5f);
        p->AddLine(from, to, im(ink), pw);
        p->AddCircleFilled(to, pw / 2, im(ink));
    }

    // Focus ring.
    if (response.focused) {
        // Measured from the arc's outer edge, so the ring stays clear of it: with w = 2.4 and ring
        // = 37 at s = 1 the radius is 40.7.
        const float radius = w / 2 + ring + 2.5f * m;
        if (hc) {
            p->AddCircle(c, radius, im(hc_white()), 0, 2.5f * std::max(s, 1.0f));
        } else {
            // The wide dark circle goes first, leaving a rim around the narrower ink circle so
            // focus shows on light and dark ground.
            p->AddCircle(c, radius, im(black(220)), 0, 4.5f * m);
            p->AddCircle(c, radius, im(f.skin.ink), 0, 2.0f * m);
        }
    }

    // Read-out boxes and texts.
    const float pad = 10.0f * std::max(s, 0.6f);
    const Font mono = monospace_font(std::max(11.5f * s, 10.0f));
    const std::string value_text = control.format.format(t);
    const float value_w = text_width(value_text, mono);
    auto box = [&](const ui::Rect& band, float content) {
        const ImVec2 bc = band.center();
        // The box hugs its text but never exceeds its band, even where a label held at the minimum
        // size is wider.
        const float bw = std::min(band.width(), content + pad);
        // Both boxes take their height from the label's size, so they match when their bands are
        // equally high: a band of 14 with size 11.5 gives 14.5.
        const float bh = std::max(band.height(), fit.size + 4.0f) - 1.0f;
        return ui::Rect{{bc.x - bw / 2, bc.y - bh / 2}, {bc.x + bw / 2, bc.y + bh / 2}};
    };
    const ui::Rect label_box = box(g.label_rect, fit.width);
    const ui::Rect value_box = box(g.value_rect, value_w);
    const float r2 = corner(2.0f * s);
    if (hc) {
        p->AddRectFilled(label_box.min, label_box.max, im(black()), r2);
        p->AddRectFilled(value_box.min, value_box.max, im(black()), r2);
    } else {
        p->AddRectFilled(label_box.min, label_box.max, im(black(160)), r2);
        p->AddRectFilled(value_box.min, value_box.max, im(black(205)), r2);
        ui::stroke_inside(
            p, value_box, r2,
            ui::rgb(static_cast<std::uint8_t>(std::round(110 * k)), static_cast<std::uint8_t>(std::round(61 * k)),
                    static_cast<std::uint8_t>(std::round(34 * k))),
            1.0f);
    }
    anchored_text(p, g.label_rect.center(), Anchor::CenterCenter, fit.text, family_font(fit.size),
                  hc ? hc_white() : ui::dim(f.skin.secondary, k));
    anchored_text(p, g.value_rect.center(), Anchor::CenterCenter, value_text, mono,
                  hc ? hc_white() : ui::dim(f.skin.ink, k));
}

}  // namespace

void paint_sections(Frame& f) {
    const auto& table = sections();
    for (std::size_t i = 0; i < table.size(); ++i) {
        const Section& section = table[i];
        const SectionLayout& layout = f.layout.sections[i];
        section_title(f, layout, section.title);
        std::vector<const Control*> controls;
        for (const Control& c : section.controls) controls.push_back(&c);
        const std::vector<LabelFit> fits = fit_row(controls, layout.knobs, f.s);
        // fits is as long as the shorter of controls and layout.knobs, so j is valid in both.
        for (std::size_t j = 0; j < fits.size(); ++j)
            knob(f, section.controls[j], section.title, layout.knobs[j], fits[j]);
    }
    // The selector runs after every knob: keyboard focus visits all knobs first, then the
    // voicing, then the bypass column.
    for (const SectionLayout& layout : f.layout.sections) {
        // Only a section whose layout provides a selector rectangle gets one.
        if (layout.selector) voicing_selector(f, *layout.selector);
    }
}

}  // namespace skarnvel::editor
