#pragma once
#include <gtkmm/label.h>

#include <string>

namespace tarnwick {

// A one-line label that never asks for more than a fixed width, and keeps some of its text
// however narrow its row; the text is cut in the middle. It may have a shorter form of its text,
// which it shows whole where the full text does not fit. Its row may reserve it more room: up to
// the reserve (and its natural width) it is never made narrower, so it keeps its text whole
// while texts that matter less give way.
class WidthCappedLabel : public Gtk::Label {
public:
    WidthCappedLabel(int minimumWidth, int maximumWidth);

    // The text, and the shorter form shown where it does not fit whole (none: the text is cut).
    void setTexts(const std::string& text, const std::string& compact = {});
    const std::string& fullText() const { return full_; }
    // The width the shorter form takes whole (0 without one).
    int compactWidth() const;

    int reserve() const { return reserve_; }
    // Answers whether the reserve changed (the label then asks for a new layout).
    bool setReserve(int reserve);
    // How much the reserve adds to the label's minimum width as last measured. The row must not
    // pass it on as its own minimum: the room was only lent, and a narrower column takes it back.
    int reserveExcess() const { return reserveExcess_; }

protected:
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;

private:
    int textWidth(const std::string& text) const;

    int minimumWidth_;
    int maximumWidth_;
    std::string full_;
    std::string compact_;
    int reserve_ = 0;
    mutable int reserveExcess_ = 0;
};

} // namespace tarnwick
