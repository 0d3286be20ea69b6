#pragma once
// Helpers shared by the window layer's sources; not for use outside ui/.
#include "ui/Controls.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

namespace ui {

QColor ToQColor(TColor color);
QFont ToQFont(const TFont& font);
inline QString ToQString(const std::string& text) { return QString::fromUtf8(text); }
inline std::string FromQString(const QString& text) { return text.toUtf8().toStdString(); }

// The registered control of a widget, cast to the type the caller knows it has.
template <class T>
T* OwnerOf(const QWidget* widget) {
    return static_cast<T*>(ControlOf(widget));
}

class ControlAccess {
public:
    // The widget's size may have changed (resize event from the window system).
    static void Resized(TControl* control) { control->CheckSize(); }
};

// A widget of the given Qt class that tells its control about resizes.
template <class Base>
class Hosted : public Base {
public:
    using Base::Base;

protected:
    void resizeEvent(QResizeEvent* event) override {
        Base::resizeEvent(event);
        if (TControl* owner = ControlOf(this)) ControlAccess::Resized(owner);
    }
};

} // namespace ui
