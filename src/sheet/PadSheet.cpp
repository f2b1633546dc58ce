#include "sheet/PadSheet.h"

#include "core/Failure.h"
#include "sheet/Content.h"

#include <cairo-pdf.h>
#include <fmt/format.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string_view>

// Under LeakSanitizer (every program and test that draws a sheet links this file): two allocations the drawing
// libraries never free, neither ours to free. Fontconfig keeps its parsed configuration for the life of the process,
// and cairo 1.16 loses 768 bytes inside the finishing of every PDF (after our last call into it, with every object we
// created destroyed). Both are named by the call they happen in, which needs whole stacks: the
// libraries are built without frame pointers, so the fast unwinder would stop at their first
// frame. A leak of our own still shows: no stack of ours passes through either call.
// NOLINTNEXTLINE(bugprone-reserved-identifier): the sanitizer runtime looks these names up.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
// NOLINTNEXTLINE(bugprone-reserved-identifier)
extern "C" const char* __lsan_default_suppressions() {
    return "leak:FcInitLoadConfigAndFonts\nleak:cairo_surface_finish\n";
}

namespace quorvane::Sheet {

namespace {

// A4 portrait in points, the unit of the PDF and of every length below.
constexpr double pageWidth = 595.28;
constexpr double pageHeight = 841.89;
// 12 mm around the content; the running head and foot sit in it, 7 mm from the edge, where office
// printers still print.
constexpr double margin = 34.0;
constexpr double contentWidth = pageWidth - 2 * margin;
constexpr double footerHeight = 16.0;

// Text is set in DejaVu, whose glyphs are wide and open at small sizes; names in other scripts
// fall back to Noto CJK, so every name prints. Naming both keeps the result the same on every
// machine that has the two families.
constexpr const char* sansFamily = "DejaVu Sans, Noto Sans CJK JP";
constexpr const char* monoFamily = "DejaVu Sans Mono, Noto Sans CJK JP";

struct Style {
    double size = 10.0;  // points
    bool bold = false;
    bool condensed = false;
    bool mono = false;
    double grey = 0.0;  // 0 black … 1 white
};

enum class Align { left, centre, right };

struct SurfaceFree {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct CairoFree {
    void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};
struct ObjectFree {
    void operator()(void* object) const { g_object_unref(object); }
};
struct FontFree {
    void operator()(PangoFontDescription* font) const { pango_font_description_free(font); }
};
struct GFree {
    void operator()(char* text) const { g_free(text); }
};

cairo_status_t append(void* closure, const unsigned char* data, unsigned int length) {
    auto* bytes = static_cast<Bytes*>(closure);
    bytes->insert(bytes->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

// One document being drawn: the PDF surface, its drawing context and the text machinery.
class Canvas {
public:
    explicit Canvas(Bytes& out)
        : surface_(cairo_pdf_surface_create_for_stream(append, &out, pageWidth, pageHeight)),
          cr_(cairo_create(surface_.get())),
          fonts_(pango_cairo_font_map_new()),
          context_(pango_font_map_create_context(PANGO_FONT_MAP(fonts_.get()))) {
        // Points throughout: one font point is one unit of the page.
        pango_cairo_context_set_resolution(context_.get(), 72.0);
        // Unhinted metrics place text where the page says, the same at every size and on every machine.
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        pango_cairo_context_set_font_options(context_.get(), options);
        cairo_font_options_destroy(options);
        pango_cairo_update_context(cr_.get(), context_.get());
    }

    cairo_t* cr() const { return cr_.get(); }

    void setMetadata(cairo_pdf_metadata_t key, const std::string& value) {
        cairo_pdf_surface_set_metadata(surface_.get(), key, value.c_str());
    }

    void nextPage() { cairo_show_page(cr_.get()); }

    // Lays out `text` in `width` points, at most `lines` lines (0: as many as fit `maxHeight`
    // points), the last one ending in "…" when the text is longer. Draws it with its top at `y`
    // unless `measureOnly`; returns its height.
    double text(std::string_view text, double x, double y, double width, const Style& style, int lines = 1,
                Align align = Align::left, bool measureOnly = false, double maxHeight = 0) {
        std::unique_ptr<PangoLayout, ObjectFree> layout(pango_layout_new(context_.get()));
        std::unique_ptr<char, GFree> valid(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
        pango_layout_set_text(layout.get(), valid.get(), -1);
        std::unique_ptr<PangoFontDescription, FontFree> font(pango_font_description_new());
        pango_font_description_set_family(font.get(), style.mono ? monoFamily : sansFamily);
        pango_font_description_set_absolute_size(font.get(), style.size * PANGO_SCALE);
        pango_font_description_set_weight(font.get(), style.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
        if (style.condensed) pango_font_description_set_stretch(font.get(), PANGO_STRETCH_CONDENSED);
        pango_layout_set_font_description(layout.get(), font.get());
        pango_layout_set_width(layout.get(), static_cast<int>(width * PANGO_SCALE));
        pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
        pango_layout_set_ellipsize(layout.get(), PANGO_ELLIPSIZE_END);
        pango_layout_set_height(layout.get(), lines > 0 ? -lines : static_cast<int>(maxHeight * PANGO_SCALE));
        pango_layout_set_alignment(layout.get(), align == Align::left     ? PANGO_ALIGN_LEFT
                                                 : align == Align::centre ? PANGO_ALIGN_CENTER
                                                                          : PANGO_ALIGN_RIGHT);
        int w = 0;
        int h = 0;
        pango_layout_get_size(layout.get(), &w, &h);
        if (!measureOnly) {
            cairo_set_source_rgb(cr(), style.grey, style.grey, style.grey);
            cairo_move_to(cr(), x, y);
            pango_cairo_show_layout(cr(), layout.get());
        }
        return static_cast<double>(h) / PANGO_SCALE;
    }

    void rectangle(double x, double y, double w, double h, double radius) {
        cairo_t* c = cr();
        const double r = std::min({radius, w / 2, h / 2});
        cairo_new_sub_path(c);
        cairo_arc(c, x + w - r, y + r, r, -G_PI / 2, 0);
        cairo_arc(c, x + w - r, y + h - r, r, 0, G_PI / 2);
        cairo_arc(c, x + r, y + h - r, r, G_PI / 2, G_PI);
        cairo_arc(c, x + r, y + r, r, G_PI, 3 * G_PI / 2);
        cairo_close_path(c);
    }

    void stroke(double lineWidth, double grey, bool dashed = false) {
        cairo_t* c = cr();
        cairo_set_line_width(c, lineWidth);
        cairo_set_source_rgb(c, grey, grey, grey);
        const double dash[] = {3.0, 2.0};
        cairo_set_dash(c, dash, dashed ? 2 : 0, 0);
        cairo_stroke(c);
        cairo_set_dash(c, nullptr, 0, 0);
    }

    void fill(double grey) {
        cairo_set_source_rgb(cr(), grey, grey, grey);
        cairo_fill(cr());
    }

    // Ends the document; throws when the drawing library failed anywhere on the way.
    void finish() {
        cairo_surface_finish(surface_.get());
        const cairo_status_t status = cairo_surface_status(surface_.get());
        if (status != CAIRO_STATUS_SUCCESS) {
            throw Failure(fmt::format("Cannot draw the pad sheet: {}.", cairo_status_to_string(status)));
        }
    }

private:
    std::unique_ptr<cairo_surface_t, SurfaceFree> surface_;
    std::unique_ptr<cairo_t, CairoFree> cr_;
    std::unique_ptr<PangoFontMap, ObjectFree> fonts_;
    std::unique_ptr<PangoContext, ObjectFree> context_;
};

// The running head and foot every page carries.
void frame(Canvas& canvas, const std::string& title, const std::string& model, int page, int pages, bool pads) {
    const Style small{.size = 8.5, .grey = 0.35};
    canvas.text(title, margin, margin - 14, contentWidth * 0.65, small);
    canvas.text(model, margin + contentWidth * 0.65, margin - 14, contentWidth * 0.35, small, 1, Align::right);
    const double y = pageHeight - margin;
    if (pads) canvas.text("Pad 1 is bottom left, as on the sampler.", margin, y, contentWidth * 0.7, small);
    canvas.text(fmt::format("Page {} of {}", page, pages), margin + contentWidth * 0.7, y, contentWidth * 0.3, small, 1,
                Align::right);
}

// The images of a floppy export in drive order: how many rows one page holds.
constexpr double rowHeight = 19.0;
constexpr double listTop = margin + 74;
int rowsPerPage() { return static_cast<int>((pageHeight - margin - footerHeight - listTop - rowHeight) / rowHeight); }

void slotPage(Canvas& canvas, const std::vector<Slot>& all, std::size_t first, std::size_t count) {
    double y = margin + 4;
    canvas.text("Floppy images", margin, y, contentWidth, {.size = 20, .bold = true});
    y += 30;
    canvas.text(
        "The drive shows these numbers when the images are the only ones in its folder, as it sorts them by "
        "name. Load a program from its Part 1; when the sampler asks for a sample, switch to the program's next "
        "part.",
        margin, y, contentWidth, {.size = 9.5, .grey = 0.2}, 2);
    y = listTop;
    const double numberX = margin + 6;
    const double fileX = margin + 58;
    const double programX = margin + 250;
    const double partX = margin + contentWidth - 64;
    const Style head{.size = 9, .bold = true, .grey = 0.3};
    canvas.text("Drive", numberX, y + 4, 50, head);
    canvas.text("Image", fileX, y + 4, 180, head);
    canvas.text("Program", programX, y + 4, partX - programX - 8, head);
    canvas.text("Part", partX, y + 4, 58, head);
    y += rowHeight;
    cairo_move_to(canvas.cr(), margin, y);
    cairo_line_to(canvas.cr(), margin + contentWidth, y);
    canvas.stroke(0.8, 0.0);
    for (std::size_t i = first; i < first + count; ++i) {
        const Slot& slot = all[i];
        if ((i - first) % 2 == 1) {
            cairo_rectangle(canvas.cr(), margin, y, contentWidth, rowHeight);
            canvas.fill(0.93);
        }
        // A new program starts: a rule above its first part groups its disks.
        if (slot.part == 1 && i != first) {
            cairo_move_to(canvas.cr(), margin, y);
            cairo_line_to(canvas.cr(), margin + contentWidth, y);
            canvas.stroke(0.4, 0.55);
        }
        // Each text is centred in its row: names in other scripts come in a font of other heights.
        const auto centred = [&](const std::string& text, double x, double width, const Style& style) {
            const double h = canvas.text(text, x, 0, width, style, 1, Align::left, true);
            canvas.text(text, x, y + (rowHeight - h) / 2, width, style);
        };
        centred(fmt::format("{:03d}", slot.number), numberX, 50, {.size = 12, .bold = true, .mono = true});
        centred(slot.file, fileX, programX - fileX - 8, {.size = 9.5, .mono = true});
        centred(slot.program, programX, partX - programX - 8, {.size = 10.5, .bold = true});
        centred(fmt::format("{} of {}", slot.part, slot.parts), partX, 58, {.size = 10.5});
        y += rowHeight;
    }
}

void cell(Canvas& canvas, const Cell& c, double x, double y, double w, double h) {
    const double inset = 4.0;
    canvas.rectangle(x, y, w, h, 4.0);
    switch (c.kind) {
        case Cell::Kind::empty:
            canvas.stroke(0.5, 0.7);
            break;
        case Cell::Kind::sound:
            canvas.stroke(1.2, 0.0);
            break;
        case Cell::Kind::dropped:
            // Grey behind a dashed edge: the pad stays silent on the sampler, seen at a glance.
            cairo_set_source_rgb(canvas.cr(), 0.9, 0.9, 0.9);
            cairo_fill_preserve(canvas.cr());
            canvas.stroke(1.0, 0.0, true);
            break;
    }
    const double inner = w - 2 * inset;
    const bool filled = c.kind != Cell::Kind::empty;
    canvas.text(c.label, x + inset, y + 3, inner, {.size = 10.5, .bold = true, .grey = filled ? 0.0 : 0.6});
    if (c.part > 0) {
        canvas.text(fmt::format("Part {}", c.part), x + inset, y + 4.5, inner, {.size = 8, .bold = true}, 1,
                    Align::right);
    }
    if (!filled) return;
    // The sampler's name and the notes sit at the foot of the cell, so they line up across a row;
    // the source name takes what room is left above them.
    std::string notes;
    for (const std::string& note : c.notes) notes += (notes.empty() ? "" : " · ") + note;
    const Style noteStyle{.size = 7.5, .condensed = true, .grey = 0.15};
    const Style noteBold{.size = 7.5, .bold = true, .condensed = true};
    const Style& ns = c.kind == Cell::Kind::dropped ? noteBold : noteStyle;
    double bottom = y + h - inset;
    if (!notes.empty()) {
        bottom -= canvas.text(notes, x + inset, 0, inner, ns, 3, Align::left, true);
        canvas.text(notes, x + inset, bottom, inner, ns, 3);
    }
    if (!c.output.empty()) {
        const Style out{.size = 9, .mono = true};
        bottom -= canvas.text(c.output, x + inset, 0, inner, out, 1, Align::left, true) + 1;
        canvas.text(c.output, x + inset, bottom, inner, out);
    }
    const double top = y + 17;
    canvas.text(c.name, x + inset, top, inner, {.size = 10, .bold = true, .condensed = true}, 0, Align::left, false,
                std::max(bottom - 2 - top, 1.0));
}

void programSheet(Canvas& canvas, const ProgramPage& page) {
    double y = margin + 2;
    // The name is all that tells this page from the others at a glance (the sampler shows only the
    // program file's code): a long one takes a second line before it is cut short.
    y += canvas.text(page.name, margin, y, contentWidth, {.size = 22, .bold = true}, 2) + 3;
    std::string facts = page.pgm + "  ·  " + page.size;
    if (!page.slots.empty()) {
        std::string drive;
        for (const int slot : page.slots) drive += (drive.empty() ? "" : ", ") + fmt::format("{:03d}", slot);
        facts += "  ·  " + std::string(page.slots.size() == 1 ? "floppy " : "floppies ") + drive;
    }
    y += canvas.text(facts, margin, y, contentWidth, {.size = 11}, 2) + 2;
    if (!page.error.empty()) {
        y += canvas.text("Not written: " + page.error, margin, y, contentWidth, {.size = 10, .bold = true}, 2) + 2;
    }
    y += 8;
    std::string leftOut;
    for (const std::string& pad : page.leftOut) leftOut += (leftOut.empty() ? "" : " · ") + pad;
    double bottom = pageHeight - margin - footerHeight;
    if (!leftOut.empty()) {
        const Style style{.size = 8.5, .condensed = true};
        const std::string line = "No pad on this sampler: " + leftOut;
        const double h = canvas.text(line, margin, 0, contentWidth, style, 3, Align::left, true);
        bottom -= h + 4;
        canvas.text(line, margin, bottom + 2, contentWidth, style, 3);
    }
    // The four banks two by two, A and B above C and D, each as the sampler lays out its pads.
    const double gap = 14.0;
    const double cellGap = 4.0;
    const double bankWidth = (contentWidth - gap) / 2;
    const double bankHeight = (bottom - y - gap) / 2;
    const double headHeight = 17.0;
    const int columns = page.padsPerBank / 4;
    const double cellWidth = (bankWidth - (columns - 1) * cellGap) / columns;
    const double cellHeight = (bankHeight - headHeight - 3 * cellGap) / 4;
    for (int bank = 0; bank < page.banks; ++bank) {
        // Banks stand two by two: A and B on top, C and D below.
        const int column = bank % 2, row = bank / 2;
        const double bx = margin + column * (bankWidth + gap);
        const double by = y + row * (bankHeight + gap);
        canvas.text(fmt::format("Bank {}", static_cast<char>('A' + bank)), bx, by, bankWidth,
                    {.size = 12, .bold = true});
        for (int i = 0; i < page.padsPerBank; ++i) {
            const Position at = position(i, page.padsPerBank);
            const double cx = bx + at.column * (cellWidth + cellGap);
            const double cy = by + headHeight + at.row * (cellHeight + cellGap);
            const int index = bank * page.padsPerBank + i;
            cell(canvas, page.cells[static_cast<std::size_t>(index)], cx, cy, cellWidth, cellHeight);
        }
    }
}

}  // namespace

Bytes padSheet(const std::vector<Planned>& rows, const std::string& title, const Options& options) {
    const std::vector<Slot> all = slots(rows, options);
    std::map<std::string, int> slotOf;
    for (const Slot& slot : all) slotOf.emplace(slot.file, slot.number);

    const auto perPage = static_cast<std::size_t>(rowsPerPage());
    const std::size_t listPages = (all.size() + perPage - 1) / perPage;
    const int pages = static_cast<int>(listPages + rows.size());
    const std::string model = options.modelName() + (options.hfe() ? " · floppy images" : " · files");

    Bytes out;
    {
        Canvas canvas(out);
        canvas.setMetadata(CAIRO_PDF_METADATA_TITLE, title + " \u2014 pad sheet");
        // The drawing library stamps the current time unless told otherwise; a text that is no date
        // leaves the stamp out, so the same programs give the same file.
        canvas.setMetadata(CAIRO_PDF_METADATA_CREATE_DATE, "");
        int page = 0;
        for (std::size_t list = 0; list < listPages; ++list) {
            const std::size_t first = list * perPage;
            slotPage(canvas, all, first, std::min(perPage, all.size() - first));
            frame(canvas, title, model, ++page, pages, false);
            canvas.nextPage();
        }
        for (const Planned& row : rows) {
            programSheet(canvas, programPage(row, options, slotOf));
            frame(canvas, title, model, ++page, pages, true);
            canvas.nextPage();
        }
        if (pages == 0) {
            canvas.text("No programs.", margin, margin, contentWidth, {.size = 14});
            canvas.nextPage();
        }
        canvas.finish();
    }
    return out;
}

}  // namespace quorvane::Sheet
