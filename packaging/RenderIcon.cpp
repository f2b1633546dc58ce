// Renders the application's SVG icon to a square PNG of a given size, for the hicolor theme's
// fixed-size folders: desktops and toolkits without an SVG loader look only there.
// Usage: quorvane_render_icon ICON.svg OUTPUT.png SIZE

#include <QImage>
#include <QPainter>
#include <QString>
#include <QSvgRenderer>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("usage: quorvane_render_icon ICON.svg OUTPUT.png SIZE\n", stderr);
        return 2;
    }
    const int size = std::stoi(argv[3]);
    QSvgRenderer renderer(QString::fromLocal8Bit(argv[1]));
    if (!renderer.isValid() || size < 1) {
        std::fprintf(stderr, "quorvane_render_icon: cannot render %s at %d pixels\n", argv[1], size);
        return 1;
    }
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        renderer.render(&painter);
    }
    if (!image.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
        std::fprintf(stderr, "quorvane_render_icon: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
