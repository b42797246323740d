#pragma once

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

// A window that only names itself, standing in until its real content is built.
class PlaceholderWindow : public QWidget {
  public:
    PlaceholderWindow(const QString& title, const QString& text, QWidget* parent = nullptr)
        : QWidget(parent) {
        setWindowTitle(title);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(new QLabel(text));
    }
};
