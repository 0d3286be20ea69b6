/*
 * Builds the inline editors for material parameter values. MakeParameterEditor picks a number,
 * vector, image or text editor by the parameter's type tag. Show sets the widgets, with their
 * signals blocked in the number and vector editors, and reports nothing. A user's edit calls
 * Report with the new value as text, and numbers are written through NumberText.
 */
#include "ValueEditors.h"

#include "Library.h"
#include "OpenLibraries.h"

#include <QColorDialog>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QToolButton>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>

namespace corvane {

namespace fs = std::filesystem;

namespace {

// Slider steps across a parameter's range.
constexpr int kSliderSteps = 1000;
// Numbers without a range of their own are kept within this either way.
constexpr double kUnbounded = 1e6;
// The thumbnail label's side in pixels; the image is read 4 pixels smaller to leave room for the
// frame.
constexpr int kThumbnail = 40;

// The row is installed as owner's layout, with no margins and 4 pixels between widgets.
QHBoxLayout* Row(QWidget* owner) {
    auto* row = new QHBoxLayout(owner);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    return row;
}

class TextEditor : public ValueEditor {
public:
    TextEditor(QWidget* parent, Changed changed) : ValueEditor(parent, std::move(changed)) {
        edit_ = new QLineEdit(this);
        Row(this)->addWidget(edit_);
        setFocusProxy(edit_);
        // editingFinished fires on Enter or on losing focus; comparing with shown_ keeps an
        // untouched field from reporting.
        connect(edit_, &QLineEdit::editingFinished, this, [this] {
            const std::string text = edit_->text().toStdString();
            if (text != shown_) {
                shown_ = text;
                Report(text);
            }
        });
    }
    void Show(const std::string& value) override {
        shown_ = value;
        edit_->setText(QString::fromStdString(value));
    }

private:
    QLineEdit* edit_;
    std::string shown_;
};

// A number: a slider across its range (when it has one) and a spin box.
class NumberEditor : public ValueEditor {
public:
    NumberEditor(const Parameter& p, QWidget* parent, Changed changed)
        : ValueEditor(parent, std::move(changed)), whole_(p.typeTag == kTagInt) {
        auto* row = Row(this);
        // A range that does not parse, or whose high is not above its low, gives no slider and a
        // spin box bounded only by kUnbounded.
        ranged_ = ParseRange(p.range, low_, high_) && high_ > low_;
        if (ranged_) {
            slider_ = new QSlider(Qt::Horizontal, this);
            slider_->setRange(0, kSliderSteps);
            slider_->setMinimumWidth(140);
            // The spin box beside it takes the keys; the slider the mouse.
            slider_->setFocusPolicy(Qt::ClickFocus);
            row->addWidget(slider_, 1);
            connect(slider_, &QSlider::valueChanged, this, [this](int position) {
                // Linear mapping: with low 0 and high 2, position 250 gives 0.5.
                const double v = low_ + (high_ - low_) * position / kSliderSteps;
                // SetSpin blocks the spin box's signals, so the change is reported only once,
                // here.
                SetSpin(v);
                Report(Text(v));
            });
        }
        spin_ = new QDoubleSpinBox(this);
        setFocusProxy(spin_);
        spin_->setDecimals(whole_ ? 0 : 3);
        spin_->setRange(ranged_ ? low_ : -kUnbounded, ranged_ ? high_ : kUnbounded);
        // The step is 1 for integers, a hundredth of the range when ranged (0 to 2 gives 0.02),
        // and 0.01 otherwise.
        spin_->setSingleStep(whole_ ? 1 : ranged_ ? (high_ - low_) / 100 : 0.01);
        // Without keyboard tracking, typing reports only when the edit is finished, not at each
        // key.
        spin_->setKeyboardTracking(false);
        spin_->setAccelerated(true);
        row->addWidget(spin_);
        connect(spin_, &QDoubleSpinBox::valueChanged, this, [this](double v) {
            SetSlider(v);
            Report(Text(v));
        });
    }
    void Show(const std::string& value) override {
        double v = 0;
        // A value that does not parse leaves the editor as it was.
        if (!ParseNumbers(value, &v, 1)) return;
        // A value outside the range is shown as it stands: the render clamps it.
        if (v < spin_->minimum()) spin_->setMinimum(v);
        // The widened bounds stay for the editor's life.
        if (v > spin_->maximum()) spin_->setMaximum(v);
        SetSpin(v);
        SetSlider(v);
    }

private:
    // Integers are rounded half away from zero: 2.5 gives "3".
    std::string Text(double v) const { return whole_ ? std::to_string(std::lround(v)) : NumberText(v); }
    void SetSpin(double v) {
        const QSignalBlocker block(spin_);
        spin_->setValue(v);
    }
    void SetSlider(double v) {
        if (!slider_) return;
        const QSignalBlocker block(slider_);
        // The position is clamped, so a value beyond the range pins the slider at its end; with
        // low 0 and high 2, 0.5 gives 250.
        slider_->setValue(int(std::lround(std::clamp((v - low_) / (high_ - low_), 0.0, 1.0) * kSliderSteps)));
    }

    bool whole_;
    bool ranged_ = false;
    double low_ = 0, high_ = 1;
    QSlider* slider_ = nullptr;
    QDoubleSpinBox* spin_ = nullptr;
};

// Three numbers, and for a color a swatch that opens a color picker.
class VectorEditor : public ValueEditor {
public:
    VectorEditor(const Parameter& p, bool color, QWidget* parent, Changed changed)
        : ValueEditor(parent, std::move(changed)), name_(QString::fromStdString(p.name)) {
        auto* row = Row(this);
        double low = -kUnbounded, high = kUnbounded;
        // A range that parses but is empty falls back to plus or minus kUnbounded.
        if (ParseRange(p.range, low, high) && !(high > low)) low = -kUnbounded, high = kUnbounded;
        if (color) {
            swatch_ = new QToolButton(this);
            swatch_->setFixedSize(36, 24);
            swatch_->setToolTip(QStringLiteral("Choose the color"));
            swatch_->setAccessibleName(name_ + QStringLiteral(" color"));
            row->addWidget(swatch_);
            connect(swatch_, &QToolButton::clicked, this, [this] { Pick(); });
        }
        for (int i = 0; i < 3; ++i) {
            spins_[i] = new QDoubleSpinBox(this);
            spins_[i]->setDecimals(3);
            spins_[i]->setRange(low, high);
            spins_[i]->setSingleStep(0.01);
            spins_[i]->setKeyboardTracking(false);
            row->addWidget(spins_[i]);
            connect(spins_[i], &QDoubleSpinBox::valueChanged, this, [this, i](double v) {
                values_[i] = v; // the others keep every digit the file gave them
                UpdateSwatch();
                Report(Text());
            });
        }
        row->addStretch(1);
    }
    void Show(const std::string& value) override {
        double v[3];
        if (!ParseNumbers(value, v, 3)) return;
        for (int i = 0; i < 3; ++i) {
            const QSignalBlocker block(spins_[i]);
            // Bounds widen to hold the value, and signals are blocked, so Show reports nothing.
            if (v[i] < spins_[i]->minimum()) spins_[i]->setMinimum(v[i]);
            if (v[i] > spins_[i]->maximum()) spins_[i]->setMaximum(v[i]);
            spins_[i]->setValue(v[i]);
            values_[i] = v[i];
        }
        UpdateSwatch();
    }

private:
    std::string Text() const {
        return NumberText(values_[0]) + " " + NumberText(values_[1]) + " " + NumberText(values_[2]);
    }
    QColor Shown() const {
        // Each channel is clamped to 0 to 1 for display only, so a value above 1 shows at full
        // strength.
        return QColor::fromRgbF(float(std::clamp(values_[0], 0.0, 1.0)), float(std::clamp(values_[1], 0.0, 1.0)),
                                float(std::clamp(values_[2], 0.0, 1.0)));
    }
    void UpdateSwatch() {
        if (swatch_)
            swatch_->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: 1px solid #777; }")
                                       .arg(Shown().name()));
    }
    void Pick() {
        const QColor chosen = QColorDialog::getColor(Shown(), this, name_, QColorDialog::DontUseNativeDialog);
        // An invalid color means the dialog was cancelled.
        if (!chosen.isValid()) return;
        // A picked color replaces all three values at QColor's precision.
        const double v[3] = {chosen.redF(), chosen.greenF(), chosen.blueF()};
        for (int i = 0; i < 3; ++i) {
            const QSignalBlocker block(spins_[i]);
            spins_[i]->setValue(v[i]);
            values_[i] = v[i];
        }
        UpdateSwatch();
        Report(Text());
    }

    QString name_;
    QToolButton* swatch_ = nullptr;
    QDoubleSpinBox* spins_[3] = {};
    // The numbers as shown or as given: a spin box keeps only the digits it shows.
    double values_[3] = {};
};

// An image: its thumbnail, its path from the material's folder, and a file chooser.
class ImageEditor : public ValueEditor {
public:
    ImageEditor(const std::string& folder, QWidget* parent, Changed changed)
        : ValueEditor(parent, std::move(changed)), folder_(folder) {
        auto* row = Row(this);
        thumbnail_ = new QLabel(this);
        thumbnail_->setFixedSize(kThumbnail, kThumbnail);
        thumbnail_->setFrameShape(QFrame::StyledPanel);
        thumbnail_->setAlignment(Qt::AlignCenter);
        row->addWidget(thumbnail_);
        edit_ = new QLineEdit(this);
        row->addWidget(edit_, 1);
        auto* choose = new QPushButton(QStringLiteral("Choose..."), this);
        row->addWidget(choose);
        connect(edit_, &QLineEdit::editingFinished, this, [this] { Take(edit_->text().toStdString()); });
        connect(choose, &QPushButton::clicked, this, [this] { Choose(); });
    }
    void Show(const std::string& value) override {
        shown_ = value;
        edit_->setText(QString::fromStdString(value));
        QString error;
        const QImage image =
            value.empty() ? QImage() : ReadScaledImage(QString::fromStdString(Resolve(value)), kThumbnail - 4, error);
        thumbnail_->setPixmap(image.isNull() ? QPixmap() : QPixmap::fromImage(image));
        thumbnail_->setText(image.isNull() ? QStringLiteral("none") : QString());
    }

private:
    std::string Resolve(const std::string& value) const {
        // A relative value is taken from the material's folder: folder /m and "tex/a.png" give
        // /m/tex/a.png.
        return fs::path(value).is_absolute() ? value : (fs::path(folder_) / value).lexically_normal().string();
    }
    void Take(const std::string& value) {
        // An unchanged value, or one that IsSingleLine rejects, is ignored.
        if (value == shown_ || !IsSingleLine(value)) return;
        Show(value);
        Report(value);
    }
    void Choose() {
        const QString start = QString::fromStdString(shown_.empty() ? folder_ : Resolve(shown_));
        const QString file = QFileDialog::getOpenFileName(
            this, QStringLiteral("Choose an image"), start,
            QStringLiteral("Images (*.png *.jpg *.jpeg *.bmp);;All files (*)"), nullptr,
            QFileDialog::DontUseNativeDialog);
        if (file.isEmpty()) return;
        // The chosen file is stored relative to the material's folder, through PathRelativeTo.
        Take(PathRelativeTo(AbsolutePath(file.toStdString()), folder_));
    }

    std::string folder_;
    std::string shown_;
    QLabel* thumbnail_;
    QLineEdit* edit_;
};

} // namespace

std::string NumberText(double value) {
    char buffer[32];
    // Written as the shortest text that reads back as the same float: 0.1 gives "0.1". Precision
    // beyond a float is dropped.
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, static_cast<float>(value));
    if (ec != std::errc()) return "0";
    std::string text(buffer, end);
    // Negative zero is shown as "0".
    return text == "-0" ? "0" : text;
}

ValueEditor* MakeTextEditor(QWidget* parent, ValueEditor::Changed changed) {
    return new TextEditor(parent, std::move(changed));
}

ValueEditor* MakeParameterEditor(const Parameter& parameter, bool color, const std::string& folder,
                                 QWidget* parent, ValueEditor::Changed changed) {
    // Float and integer share NumberEditor; a tag that is none of these gets a text editor.
    if (parameter.typeTag == kTagFloat || parameter.typeTag == kTagInt)
        return new NumberEditor(parameter, parent, std::move(changed));
    if (parameter.typeTag == kTagVector3) return new VectorEditor(parameter, color, parent, std::move(changed));
    if (parameter.typeTag == kTagTexture) return new ImageEditor(folder, parent, std::move(changed));
    return new TextEditor(parent, std::move(changed));
}

} // namespace corvane
