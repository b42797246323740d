// Build tool: draws the pictures of the status page into the web folder.
// Usage: make_pictures <web folder>
//
// b_green.jpg, b_red.jpg, b_yellow.jpg: the bar of a space row, stretched by the page to its
// width and 10 pixels high, so a short strip with a light top edge and a darker bottom edge
// reads as a bar at any width. favicon.ico: two stacked discs (the pair of databases) with a
// light between them.

#include <cstdio>

#include <QColor>
#include <QImage>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QString>

namespace {

QImage bar(const QColor& colour) {
    QImage image(20, 10, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient shade(0, 0, 0, 10);
    shade.setColorAt(0, colour.lighter(140));
    shade.setColorAt(0.5, colour);
    shade.setColorAt(1, colour.darker(130));
    painter.fillRect(image.rect(), shade);
    return image;
}

void disc(QPainter& painter, int top, const QColor& colour) {
    painter.setBrush(colour);
    painter.setPen(QPen(colour.darker(150), 1.5));
    painter.drawRoundedRect(QRectF(5, top, 22, 11), 5, 5);
}

QImage icon() {
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    disc(painter, 3, QColor(0x2F, 0x6E, 0xB5));
    disc(painter, 18, QColor(0x5A, 0x8F, 0xCC));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x1E, 0xA0, 0x4A));
    painter.drawEllipse(QRectF(12.5, 11.5, 7, 7));
    return image;
}

bool write(const QImage& image, const QString& path, const char* format) {
    QImageWriter writer(path, format);
    if (format == QByteArray("jpg")) writer.setQuality(90);
    if (writer.write(image)) return true;
    std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(path),
                 qPrintable(writer.errorString()));
    return false;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_pictures <web folder>\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]) + "/";
    const bool written = write(bar(QColor(0x2E, 0xA0, 0x43)), folder + "b_green.jpg", "jpg") &&
                         write(bar(QColor(0xD7, 0x3A, 0x3A)), folder + "b_red.jpg", "jpg") &&
                         write(bar(QColor(0xE8, 0xB4, 0x1C)), folder + "b_yellow.jpg", "jpg") &&
                         write(icon(), folder + "favicon.ico", "ico");
    return written ? 0 : 1;
}
