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
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY specChanged)
    Q_PROPERTY(qreal shapeWidth READ shapeWidth WRITE setShapeWidth NOTIFY specChanged)
    Q_PROPERTY(qreal shapeHeight READ shapeHeight WRITE setShapeHeight NOTIFY specChanged)
    Q_PROPERTY(qreal cornerRadius READ cornerRadius WRITE setCornerRadius NOTIFY specChanged)
    // As DropShadow's radius, with samples = 2 × radius + 1.
    Q_PROPERTY(int radius READ radius WRITE setRadius NOTIFY specChanged)
    Q_PROPERTY(bool drawsShape READ drawsShape WRITE setDrawsShape NOTIFY specChanged)

public:
    struct Spec {
        QColor color;
        qreal width = 0;
        qreal height = 0;
        qreal cornerRadius = 0;
        int radius = 0;
        bool drawsShape = false;
        bool operator==(const Spec&) const = default;
    };
    // The image for a spec (from a small cache of recent ones): ARGB32 premultiplied, the
    // shape `margin(radius)` pixels from its top left corner, the size rounded up to whole
    // pixels.
    static QImage image(const Spec& spec);
    static int margin(int radius) { return qMax(0, radius) + 2; }

    explicit GlowImage(QQuickItem* parent = nullptr);

    QColor color() const { return m_spec.color; }
    void setColor(const QColor& color);
    qreal shapeWidth() const { return m_spec.width; }
    void setShapeWidth(qreal width);
    qreal shapeHeight() const { return m_spec.height; }
    void setShapeHeight(qreal height);
    qreal cornerRadius() const { return m_spec.cornerRadius; }
    void setCornerRadius(qreal radius);
    int radius() const { return m_spec.radius; }
    void setRadius(int radius);
    bool drawsShape() const { return m_spec.drawsShape; }
    void setDrawsShape(bool draws);

Q_SIGNALS:
    void specChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;

private:
    void change(const Spec& spec);
    static QImage render(const Spec& spec);

    Spec m_spec;
    bool m_imageChanged = true;
};
