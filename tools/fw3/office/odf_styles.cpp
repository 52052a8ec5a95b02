/*
 * Keeps one copy of each distinct style and gives it a name. StyleSet::Name serializes a style
 * into a key and looks it up, so equal styles share a name, and StyleSet::Write then writes them
 * in the order they were first met.
 */
#include "office/odf_styles.h"

#include <cstdio>
#include <string>
#include <utility>

namespace fw3::cli::office {

namespace {

// The control characters cannot occur in XML 1.0 text, so names and values cannot run together
// into the key of a different style.
void Serialize(std::string &out, const XmlElement &e) {
    out += '<';
    out += e.name;
    for (const auto &[name, value] : e.attributes) {
        out += ' ';
        out += name;
        out += '\x01';
        out += value;
        out += '\x02';
    }
    out += '>';
    for (const XmlElement &child : e.children) Serialize(out, child);
    out += "</>";
}

}  // namespace

// Fixed at four decimals: 0.5 gives "0.5000in".
std::string InchesText(double inches) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4fin", inches);
    return text;
}

XmlElement &XmlElement::Properties(const char *childName) {
    for (XmlElement &child : children)
        if (child.name == childName) return child;
    return Child(childName);
}

void XmlElement::Write(XmlWriter &xml, const char *styleName) const {
    xml.Start(name.c_str());
    if (styleName != nullptr) xml.Attribute("style:name", styleName);
    for (const auto &[attribute, value] : attributes) xml.Attribute(attribute.c_str(), value);
    for (const XmlElement &child : children) child.Write(xml);
    xml.End();
}

const std::string &StyleSet::Name(const XmlElement &style, const char *prefix) {
    std::string key = prefix;
    key += '\0';
    Serialize(key, style);
    auto [at, added] = index_.emplace(std::move(key), order_.size());
    // Numbers run separately for each prefix, from 1: "P" gives P1, then P2.
    if (added) order_.push_back({style, prefix + std::to_string(++counts_[prefix])});
    return order_[at->second].name;
}

void StyleSet::Write(XmlWriter &xml) const {
    for (const Named &n : order_) n.style.Write(xml, n.name.c_str());
}

}  // namespace fw3::cli::office
