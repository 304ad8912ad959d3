#pragma once

#include <QColor>
#include <QImage>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

// A rounded shape's soft glow, drawn as DropShadow draws it (the shape's coverage blurred by
// a Gaussian of `radius`, in one colour), but blurred once on the processor and kept as an
// image. It is for the software scene renderer, which runs no shaders; where shaders run,
// DropShadow itself is used.
//
// The item is the image: the shape (`shapeWidth` by `shapeHeight`, corners of `cornerRadius`)
// lies in the middle of it, with `margin(radius)` pixels of room for the glow on every side;
// place it centred on the shape it stands for. The image is drawn pixel for pixel. With
// `drawsShape` the shape itself is drawn too, in the same colour under and over its glow, as a
// shape with a DropShadow of its own colour over it shows.
class GlowImage : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY lookChanged)
    Q_PROPERTY(qreal shapeWidth READ shapeWidth WRITE setShapeWidth NOTIFY lookChanged)
    Q_PROPERTY(qreal shapeHeight READ shapeHeight WRITE setShapeHeight NOTIFY lookChanged)
    Q_PROPERTY(qreal cornerRadius READ cornerRadius WRITE setCornerRadius NOTIFY lookChanged)
    // As DropShadow's radius, with samples = 2 × radius + 1.
    Q_PROPERTY(int radius READ radius WRITE setRadius NOTIFY lookChanged)
    Q_PROPERTY(bool drawsShape READ drawsShape WRITE setDrawsShape NOTIFY lookChanged)

public:
    struct Look {
        QColor color;
        qreal width = 0;
        qreal height = 0;
        qreal cornerRadius = 0;
        int radius = 0;
        bool drawsShape = false;
        bool operator==(const Look&) const = default;
    };
    // The image for a look (from a small cache of recent ones): ARGB32 premultiplied, the
    // shape `margin(radius)` pixels from its top left corner, the size rounded up to whole
    // pixels.
    static QImage image(const Look& look);
    static int margin(int radius) { return qMax(0, radius) + 2; }

    explicit GlowImage(QQuickItem* parent = nullptr);

    QColor color() const { return m_look.color; }
    void setColor(const QColor& color);
    qreal shapeWidth() const { return m_look.width; }
    void setShapeWidth(qreal width);
    qreal shapeHeight() const { return m_look.height; }
    void setShapeHeight(qreal height);
    qreal cornerRadius() const { return m_look.cornerRadius; }
    void setCornerRadius(qreal radius);
    int radius() const { return m_look.radius; }
    void setRadius(int radius);
    bool drawsShape() const { return m_look.drawsShape; }
    void setDrawsShape(bool draws);

Q_SIGNALS:
    void lookChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;

private:
    void change(const Look& look);
    static QImage render(const Look& look);

    Look m_look;
    bool m_imageChanged = true;
};
