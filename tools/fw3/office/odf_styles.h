// The automatic styles of an OpenDocument file, collected as the body that
// uses them is written and written out before it: each distinct style once,
// named by its family's prefix and the order it was first asked for ("P1",
// "ce3"). A style is an element tree (style:style or number:number-style
// with its properties), compared whole.
#pragma once

#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "office/odf_xml.h"

namespace fw3::cli::office {

struct XmlElement {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<XmlElement> children;

    XmlElement &Set(const char *attribute, std::string value) {
        attributes.emplace_back(attribute, std::move(value));
        return *this;
    }
    XmlElement &Child(std::string childName) {
        children.push_back({std::move(childName), {}, {}});
        return children.back();
    }
    // The properties element `childName`, made the first time.
    XmlElement &Properties(const char *childName);
    void Write(XmlWriter &xml, const char *styleName = nullptr) const;
};

// "0.1000in"
std::string InchesText(double inches);

class StyleSet {
public:
    // The name of this style, `prefix` and a number.
    const std::string &Name(const XmlElement &style, const char *prefix);
    bool empty() const { return order_.empty(); }
    // Every style, in the order they were first asked for.
    void Write(XmlWriter &xml) const;

private:
    struct Named {
        XmlElement style;
        std::string name;
    };
    std::map<std::string, size_t> index_;  // serialized style -> order_
    std::deque<Named> order_;  // a name handed out stays where it is
    std::map<std::string, unsigned> counts_;  // per prefix
};

}  // namespace fw3::cli::office
