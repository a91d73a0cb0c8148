/*
 * Draws a picture by testing sample points against a stack of simple shapes. LayersOf lists the
 * shapes of an icon from bottom to top, each as a predicate over unit coordinates with a colour.
 * Paint maps the samples of each pixel into those coordinates, takes the topmost shape at each one
 * and averages the colours. Since the shapes know nothing of pixels, one description serves every
 * size.
 */
#include "admission/IconPainter.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

namespace {

using FX::FXColor;

// A shape in unit coordinates (0..1, y downwards) and its colour; a colour
// of alpha 0 cuts a hole into what lies below.
struct Layer {
    std::function<bool(double, double)> inside;
    FXColor colour;
};

constexpr FXColor Rgb(unsigned r, unsigned g, unsigned b) { return FXRGBA(r, g, b, 255); }
constexpr FXColor kHole = FXRGBA(0, 0, 0, 0);
constexpr FXColor kWhite = Rgb(255, 255, 255);

// Comparing squared distances avoids a square root. The values are captured by copy, because the
// returned function outlives this call.
std::function<bool(double, double)> Circle(double cx, double cy, double r)
{
    return [=](double x, double y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r; };
}

// A stroke of the given width with round ends from (ax, ay) to (bx, by).
std::function<bool(double, double)> Stroke(double ax, double ay, double bx, double by, double width)
{
    return [=](double x, double y) {
        double dx = bx - ax;
        double dy = by - ay;
        // t is the place on the segment nearest to the point, 0 at the start and 1 at the end;
        // clamping it produces the round ends. For the stroke from (0.5, 0.34) to (0.5, 0.6), the
        // point (0.5, 0.64) gives about 1.15, clamped to 1. It lies 0.04 from the end, within the
        // half width of 0.055, so it is inside.
        double t = std::clamp(((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
        double ex = x - (ax + t * dx);
        double ey = y - (ay + t * dy);
        return ex * ex + ey * ey <= width * width / 4;
    };
}

// Even-odd rule: a point is inside when a ray to its right crosses an odd number of edges. The
// outline closes itself, as j starts at the last point.
std::function<bool(double, double)> Polygon(std::vector<std::pair<double, double>> points)
{
    return [points = std::move(points)](double x, double y) {
        bool inside = false;
        for (std::size_t i = 0, j = points.size() - 1; i < points.size(); j = i++) {
            auto [xi, yi] = points[i];
            auto [xj, yj] = points[j];
            // The first test also rules out horizontal edges, so the division never has a zero
            // divisor. Its strict comparison counts a corner passed by the outline once: for (0.3,
            // 0.5) in the Grant arrow, only the lower edge at the tip (0.92, 0.5) toggles, which
            // makes the point inside.
            if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi)
                inside = !inside;
        }
        return inside;
    };
}

// A person: head and shoulders.
void AddPerson(std::vector<Layer>& layers, FXColor colour)
{
    layers.push_back({Circle(0.5, 0.3, 0.19), colour});
    // The shoulders are the top of an ellipse centred at (0.5, 0.98), cut flat at 0.94. They begin
    // at 0.54, just below the head, which ends at 0.49.
    layers.push_back({[](double x, double y) {
                          double dx = (x - 0.5) / 0.38;
                          double dy = (y - 0.98) / 0.44;
                          return y <= 0.94 && dx * dx + dy * dy <= 1.0;
                      },
                      colour});
}

// The order of the layers matters, as each one covers those before it: rim, surface, sheen, hub,
// then the hole. The radii are fractions of r, so the disc keeps its proportions at any size.
void AddDisc(std::vector<Layer>& layers, double cx, double cy, double r)
{
    layers.push_back({Circle(cx, cy, r), Rgb(150, 160, 178)});
    layers.push_back({Circle(cx, cy, r * 0.93), Rgb(206, 212, 224)});
    // A sheen across the recorded area.
    layers.push_back({[=](double x, double y) {
                          double d = (x - cx) * (x - cx) + (y - cy) * (y - cy);
                          // The sheen is a diagonal band from lower left to upper right. The
                          // factor 0.8 applies to the squared radius, so the band ends at about
                          // 0.89 r, inside the surface's 0.93 r.
                          return d <= r * r * 0.8 && std::abs((x - cx) + (y - cy)) < r * 0.35;
                      },
                      Rgb(236, 240, 248)});
    layers.push_back({Circle(cx, cy, r * 0.36), Rgb(176, 184, 198)});
    layers.push_back({Circle(cx, cy, r * 0.16), kHole});
}

std::vector<Layer> LayersOf(IconResource icon)
{
    std::vector<Layer> layers;
    // A value without a case yields no layers and thus a wholly transparent picture.
    switch (icon) {
    case IconResource::Application:
        AddDisc(layers, 0.5, 0.5, 0.47);
        break;
    case IconResource::User:
        AddPerson(layers, Rgb(62, 104, 168));
        break;
    case IconResource::Burner:
        AddPerson(layers, Rgb(204, 96, 28));
        // The hole is 0.03 wider than the disc drawn next, which leaves a clear ring between disc
        // and person. It also keeps the person from showing through the disc's centre.
        layers.push_back({Circle(0.74, 0.74, 0.25), kHole});
        AddDisc(layers, 0.74, 0.74, 0.22);
        break;
    case IconResource::Grant:
        layers.push_back({Polygon({{0.1, 0.38},
                                   {0.52, 0.38},
                                   {0.52, 0.16},
                                   {0.92, 0.5},
                                   {0.52, 0.84},
                                   {0.52, 0.62},
                                   {0.1, 0.62}}),
                          Rgb(44, 150, 64)});
        break;
    case IconResource::Revoke:
        layers.push_back({Polygon({{0.9, 0.38},
                                   {0.48, 0.38},
                                   {0.48, 0.16},
                                   {0.08, 0.5},
                                   {0.48, 0.84},
                                   {0.48, 0.62},
                                   {0.9, 0.62}}),
                          Rgb(200, 52, 40)});
        break;
    case IconResource::MessageError:
        layers.push_back({Circle(0.5, 0.5, 0.47), Rgb(206, 40, 40)});
        layers.push_back({Stroke(0.32, 0.32, 0.68, 0.68, 0.12), kWhite});
        layers.push_back({Stroke(0.68, 0.32, 0.32, 0.68, 0.12), kWhite});
        break;
    case IconResource::MessageAlert:
        layers.push_back({Polygon({{0.5, 0.04}, {0.97, 0.92}, {0.03, 0.92}}), Rgb(240, 184, 24)});
        layers.push_back({Stroke(0.5, 0.34, 0.5, 0.6, 0.11), Rgb(40, 40, 40)});
        layers.push_back({Circle(0.5, 0.76, 0.065), Rgb(40, 40, 40)});
        break;
    case IconResource::MessageInfo:
        layers.push_back({Circle(0.5, 0.5, 0.47), Rgb(40, 100, 200)});
        layers.push_back({Circle(0.5, 0.28, 0.075), kWhite});
        layers.push_back({Stroke(0.5, 0.45, 0.5, 0.75, 0.13), kWhite});
        break;
    case IconResource::MessageOk:
        layers.push_back({Circle(0.5, 0.5, 0.47), Rgb(40, 156, 72)});
        layers.push_back({Stroke(0.27, 0.52, 0.43, 0.68, 0.12), kWhite});
        layers.push_back({Stroke(0.43, 0.68, 0.74, 0.33, 0.12), kWhite});
        break;
    }
    return layers;
}

}  // namespace

std::vector<FXColor> IconPainter::Paint(IconResource icon, int size, FXColor background)
{
    // 4 x 4 samples per pixel; the topmost layer that holds a sample colours it.
    constexpr int kSamples = 4;
    std::vector<Layer> layers = LayersOf(icon);
    std::vector<FXColor> pixels(static_cast<std::size_t>(size) * size, kHole);
    for (int py = 0; py < size; ++py) {
        for (int px = 0; px < size; ++px) {
            unsigned red = 0;
            unsigned green = 0;
            unsigned blue = 0;
            int covered = 0;
            for (int sy = 0; sy < kSamples; ++sy) {
                for (int sx = 0; sx < kSamples; ++sx) {
                    // The samples sit at the centres of a 4 x 4 grid, at 0.125, 0.375, 0.625 and
                    // 0.875 of the pixel.
                    double x = (px + (sx + 0.5) / kSamples) / size;
                    double y = (py + (sy + 0.5) / kSamples) / size;
                    // The search runs backwards, since the last layer added is the topmost.
                    auto hit = std::find_if(layers.rbegin(), layers.rend(),
                                            [&](const Layer& layer) { return layer.inside(x, y); });
                    // A hole ends the search like any other hit, so the layers below it stay
                    // hidden and the sample counts as uncovered.
                    if (hit == layers.rend() || FXALPHAVAL(hit->colour) == 0)
                        continue;
                    red += FXREDVAL(hit->colour);
                    green += FXGREENVAL(hit->colour);
                    blue += FXBLUEVAL(hit->colour);
                    ++covered;
                }
            }
            if (covered == 0)
                continue;
            constexpr int kAll = kSamples * kSamples;
            int rest = kAll - covered;
            // Uncovered samples count as background. With 4 of 16 samples at red 206 over a
            // background of 255, red becomes (824 + 3060) / 16 = 242.
            pixels[static_cast<std::size_t>(py) * size + px] =
                    FXRGBA((red + rest * FXREDVAL(background)) / kAll, (green + rest * FXGREENVAL(background)) / kAll,
                           (blue + rest * FXBLUEVAL(background)) / kAll, 255);
        }
    }
    return pixels;
}
