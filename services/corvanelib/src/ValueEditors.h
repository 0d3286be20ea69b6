// The controls of the details window, one for each value of a material and fitting its
// type: a line of text, a number with a slider inside its range and a spin box, a color with
// a swatch that opens a color picker and its three numbers, an image with its thumbnail and
// a file chooser.
#pragma once

#include "Material.h"

#include <QWidget>

#include <functional>
#include <string>

namespace corvane {

class ValueEditor : public QWidget {
public:
    // The new value's text, in the form the file keeps.
    using Changed = std::function<void(const std::string& value)>;
    ValueEditor(QWidget* parent, Changed changed) : QWidget(parent), changed_(std::move(changed)) {}
    // Shows a value without reporting it as a change.
    virtual void Show(const std::string& value) = 0;

protected:
    void Report(const std::string& value) {
        if (changed_) changed_(value);
    }

private:
    Changed changed_;
};

// A one-line text.
ValueEditor* MakeTextEditor(QWidget* parent, ValueEditor::Changed changed);
// The control for a parameter. color: the parameter is the material's color (a swatch and
// a picker come with its numbers). folder: the material's folder, where image paths start.
ValueEditor* MakeParameterEditor(const Parameter& parameter, bool color, const std::string& folder,
                                 QWidget* parent, ValueEditor::Changed changed);

// The shortest text that reads back as the same single-precision number.
std::string NumberText(double value);

} // namespace corvane
