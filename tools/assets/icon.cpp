/*
 * Builds an SVG picture as one string and writes it to disk in a single go. The ring's node
 * positions are computed first, and the springs, loose ends and circles are all placed from them,
 * so moving a node moves whatever touches it. SVG paints in document order, so the order of the
 * appends decides what covers what: background, springs, then nodes and beam.
 */
#include "tools/assets/icon.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Point {
  double x, y;
};

// One decimal is enough at this scale and keeps the text short: 165.496 becomes "165.5".
std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", v);
  return text;
}

// A ring of particles around a centre one, flattened where it rests on the
// floor, as a soft ball looks an instant after landing.
std::vector<Point> ringNodes(int count) {
  // Starts at -pi/2, the top of the picture, since y grows downwards in SVG; nodes then run
  // clockwise. With count 10, node 0 is at (122, 86), and nodes 4, 5 and 6, which would reach
  // 176.5, 186 and 176.5, are all held at 176.
  const double pi = 3.14159265358979323846;
  std::vector<Point> nodes;
  for (int i = 0; i < count; ++i) {
    const double a = 2 * pi * i / count - pi / 2;
    const double y = 136 + 50 * std::sin(a);
    nodes.push_back({122 + 74 * std::cos(a), y < 176 ? y : 176});
  }
  return nodes;
}

}  // namespace

bool writeIcon(const std::string& path) {
  const std::vector<Point> ring = ringNodes(10);
  const Point centre{122, 140};
  const int torn = 1;  // the spring from node 1 to node 2 has broken

  std::string svg =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" "
      "viewBox=\"0 0 256 256\">\n"
      "  <defs>\n"
      "    <radialGradient id=\"sky\" cx=\"50%\" cy=\"40%\" r=\"70%\">\n"
      "      <stop offset=\"0\" stop-color=\"#26304f\"/>\n"
      "      <stop offset=\"1\" stop-color=\"#090c16\"/>\n"
      "    </radialGradient>\n"
      "    <radialGradient id=\"node\">\n"
      "      <stop offset=\"0\" stop-color=\"#ffffff\"/>\n"
      "      <stop offset=\"0.45\" stop-color=\"#9fd0ff\" stop-opacity=\"0.9\"/>\n"
      "      <stop offset=\"1\" stop-color=\"#4a90ff\" stop-opacity=\"0\"/>\n"
      "    </radialGradient>\n"
      "    <radialGradient id=\"beam\">\n"
      "      <stop offset=\"0\" stop-color=\"#f4fff0\"/>\n"
      "      <stop offset=\"0.35\" stop-color=\"#5cff4a\" stop-opacity=\"0.95\"/>\n"
      "      <stop offset=\"1\" stop-color=\"#1fd01a\" stop-opacity=\"0\"/>\n"
      "    </radialGradient>\n"
      "    <linearGradient id=\"floor\" x1=\"0\" y1=\"0\" x2=\"0\" y2=\"1\">\n"
      "      <stop offset=\"0\" stop-color=\"#b9533a\"/>\n"
      "      <stop offset=\"1\" stop-color=\"#6d2a1c\"/>\n"
      "    </linearGradient>\n"
      "  </defs>\n"
      "  <rect x=\"8\" y=\"8\" width=\"240\" height=\"240\" rx=\"44\" fill=\"url(#sky)\"/>\n"
      "  <path d=\"M8 186 H248 V204 A44 44 0 0 1 204 248 H52 A44 44 0 0 1 8 204 Z\" "
      "fill=\"url(#floor)\"/>\n"
      "  <path d=\"M8 208 H248 M70 186 V208 M150 186 V208 M230 186 V208 M30 208 V248 "
      "M110 208 V248 M190 208 V248\" stroke=\"#e9d8c4\" stroke-opacity=\"0.55\" "
      "stroke-width=\"3\" fill=\"none\"/>\n";

  // Springs: around the ring and to the centre, the torn one left out.
  svg +=
      "  <g stroke=\"#8fc4ff\" stroke-width=\"4\" stroke-linecap=\"round\" "
      "stroke-opacity=\"0.85\">\n";
  const int n = static_cast<int>(ring.size());
  for (int i = 0; i < n; ++i) {
    const Point& a = ring[i];
    // The modulo closes the ring: node 9 joins back to node 0.
    const Point& b = ring[(i + 1) % n];
    // Guards only the ring segment. The spoke below is drawn for every node, so ten nodes give 9
    // ring springs and 10 spokes.
    if (i != torn)
      svg += "    <line x1=\"" + number(a.x) + "\" y1=\"" + number(a.y) + "\" x2=\"" + number(b.x) +
             "\" y2=\"" + number(b.y) + "\"/>\n";
    svg += "    <line x1=\"" + number(a.x) + "\" y1=\"" + number(a.y) + "\" x2=\"" +
           number(centre.x) + "\" y2=\"" + number(centre.y) + "\"/>\n";
  }
  svg += "  </g>\n";
  // The two loose ends of the torn spring, curled back a little.
  const Point& a = ring[torn];
  const Point& b = ring[(torn + 1) % n];
  // Lowercase q takes offsets from the preceding M point, so the curls follow their nodes: from
  // node 1 at (165.5, 95.5) the end ricochets to (185.5, 79.5).
  svg += "  <path d=\"M" + number(a.x) + " " + number(a.y) + " q 14 -4 20 -16 M" + number(b.x) +
         " " + number(b.y) +
         " q 12 -4 16 -20\" stroke=\"#ffb36b\" "
         "stroke-width=\"4\" stroke-linecap=\"round\" fill=\"none\"/>\n";

  // Drawn after the springs so that the glowing discs cover the line ends.
  for (const Point& p : ring)
    svg += "  <circle cx=\"" + number(p.x) + "\" cy=\"" + number(p.y) +
           "\" r=\"15\" fill=\"url(#node)\"/>\n";
  svg += "  <circle cx=\"" + number(centre.x) + "\" cy=\"" + number(centre.y) +
         "\" r=\"17\" fill=\"url(#node)\"/>\n";
  // The beam's particle, about to hit.
  svg += "  <circle cx=\"208\" cy=\"56\" r=\"30\" fill=\"url(#beam)\"/>\n";
  svg += "</svg>\n";

  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  const bool written = std::fwrite(svg.data(), 1, svg.size(), file) == svg.size();
  // fclose comes first so the file is closed even after a short write; its result counts because
  // buffered data may only fail to reach the disk at that point.
  return std::fclose(file) == 0 && written;
}
