#include "Styling/GlowImage.h"

#include <QCache>
#include <QMutex>
#include <QPainter>
#include <QQuickWindow>
#include <QSGImageNode>

#include <cmath>
#include <vector>

namespace {

// Recent images, so that an orb going back to an earlier look (a pause and its resume) or a
// sheet opened again is not blurred again. Bounded by bytes.
struct ImageCache {
    QMutex mutex;
    QCache<QString, QImage> images{8 * 1024 * 1024};
};
ImageCache& imageCache() {
    static ImageCache cache;
    return cache;
}

QString cacheKey(const GlowImage::Look& look) {
    return QStringLiteral("%1/%2/%3/%4/%5/%6")
        .arg(look.color.name(QColor::HexArgb))
        .arg(look.width)
        .arg(look.height)
        .arg(look.cornerRadius)
        .arg(look.radius)
        .arg(look.drawsShape);
}

QRectF shapeRect(const GlowImage::Look& look) {
    const int margin = GlowImage::margin(look.radius);
    return QRectF(margin, margin, look.width, look.height);
}

void drawShape(QPainter& painter, const GlowImage::Look& look, const QRectF& shape,
               const QColor& color) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    // As Qt Quick's Rectangle: the corners are at most half the shorter side.
    const qreal corner = qBound(0.0, look.cornerRadius, qMin(look.width, look.height) / 2);
    painter.drawRoundedRect(shape, corner, corner);
}

// One pass of the blur along rows (step 1) or columns (step = row length), as DropShadow's
// shader runs it: the weighted sum over 2r + 1 neighbours, divided by the weights' sum and by
// its 0.98 "thickness", capped at 1. Pixels outside the image count as clear.
void blurPass(const std::vector<float>& in, std::vector<float>& out, int lines, int length,
              int lineStep, int pixelStep, const std::vector<float>& weights, float scale) {
    const int r = int(weights.size() / 2);
    for (int line = 0; line < lines; ++line) {
        const float* source = in.data() + qsizetype(line) * lineStep;
        float* target = out.data() + qsizetype(line) * lineStep;
        for (int i = 0; i < length; ++i) {
            float sum = 0;
            const int from = qMax(0, i - r);
            const int to = qMin(length - 1, i + r);
            for (int j = from; j <= to; ++j)
                sum += weights[size_t(j - i + r)] * source[qsizetype(j) * pixelStep];
            target[qsizetype(i) * pixelStep] = qMin(1.0f, sum * scale);
        }
    }
}

QSize imageSize(const GlowImage::Look& look) {
    const int room = 2 * GlowImage::margin(look.radius);
    return QSize(int(std::ceil(qMax(0.0, look.width) + room)),
                 int(std::ceil(qMax(0.0, look.height) + room)));
}

} // namespace

QImage GlowImage::image(const Look& look) {
    ImageCache& cache = imageCache();
    const QString key = cacheKey(look);
    {
        QMutexLocker lock(&cache.mutex);
        if (const QImage* cached = cache.images.object(key))
            return *cached;
    }
    QImage made = render(look);
    QMutexLocker lock(&cache.mutex);
    cache.images.insert(key, new QImage(made), qMax<qsizetype>(1, made.sizeInBytes()));
    return made;
}

QImage GlowImage::render(const Look& look) {
    const QSize size = imageSize(look);
    const int width = size.width();
    const int height = size.height();
    const QRectF shape = shapeRect(look);

    // The shape's coverage, antialiased.
    QImage coverage(size, QImage::Format_Alpha8);
    coverage.fill(0);
    {
        QPainter painter(&coverage);
        drawShape(painter, look, shape, Qt::black);
    }

    // The Gaussian of DropShadow: 2r + 1 taps, deviation (r + 1) / 3.3333.
    const int r = qMax(0, look.radius);
    const double deviation = qMax(0.00001, (r + 1.0) / 3.3333);
    std::vector<float> weights(size_t(2 * r + 1));
    double weightSum = 0;
    for (int k = -r; k <= r; ++k) {
        const double weight = std::exp(-double(k * k) / (2 * deviation * deviation));
        weights[size_t(k + r)] = float(weight);
        weightSum += weight;
    }
    const float scale = float(1.0 / (weightSum * 0.98));

    std::vector<float> alpha(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y) {
        const uchar* line = coverage.constScanLine(y);
        for (int x = 0; x < width; ++x)
            alpha[size_t(y) * size_t(width) + size_t(x)] = line[x] / 255.0f;
    }
    std::vector<float> across(alpha.size());
    blurPass(alpha, across, height, width, width, 1, weights, scale);
    // The first pass is kept in an 8-bit texture before the second reads it.
    for (float& value : across)
        value = std::round(value * 255.0f) / 255.0f;
    blurPass(across, alpha, width, height, 1, width, weights, scale);

    QImage glow(size, QImage::Format_ARGB32_Premultiplied);
    const QColor color = look.color.toRgb();
    const double red = color.redF() * color.alphaF();
    const double green = color.greenF() * color.alphaF();
    const double blue = color.blueF() * color.alphaF();
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(glow.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const double value = alpha[size_t(y) * size_t(width) + size_t(x)];
            const auto level = [value](double channel) {
                return int(std::lround(channel * value * 255.0));
            };
            line[x] = qRgba(level(red), level(green), level(blue), level(color.alphaF()));
        }
    }
    if (!look.drawsShape)
        return glow;

    QImage out(size, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    drawShape(painter, look, shape, look.color);
    painter.drawImage(0, 0, glow);
    drawShape(painter, look, shape, look.color);
    painter.end();
    return out;
}

GlowImage::GlowImage(QQuickItem* parent) : QQuickItem(parent) {
    setFlag(ItemHasContents);
    change(m_look);
}

void GlowImage::change(const Look& look) {
    const bool changed = !(look == m_look);
    m_look = look;
    const qreal room = 2 * margin(m_look.radius);
    setImplicitSize(qMax(0.0, m_look.width) + room, qMax(0.0, m_look.height) + room);
    if (changed) {
        m_imageChanged = true;
        update();
        Q_EMIT lookChanged();
    }
}

void GlowImage::setColor(const QColor& color) {
    Look look = m_look;
    look.color = color;
    change(look);
}

void GlowImage::setShapeWidth(qreal width) {
    Look look = m_look;
    look.width = width;
    change(look);
}

void GlowImage::setShapeHeight(qreal height) {
    Look look = m_look;
    look.height = height;
    change(look);
}

void GlowImage::setCornerRadius(qreal radius) {
    Look look = m_look;
    look.cornerRadius = radius;
    change(look);
}

void GlowImage::setRadius(int radius) {
    Look look = m_look;
    look.radius = radius;
    change(look);
}

void GlowImage::setDrawsShape(bool draws) {
    Look look = m_look;
    look.drawsShape = draws;
    change(look);
}

QSGNode* GlowImage::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    auto* node = static_cast<QSGImageNode*>(old);
    // A new image gets a new node, which owns its texture; the old node takes its own along.
    if (m_imageChanged) {
        delete node;
        node = nullptr;
    }
    if (width() <= 0 || height() <= 0 || m_look.width <= 0 || m_look.height <= 0 ||
        !m_look.color.isValid() || m_look.color.alpha() == 0) {
        delete node;
        m_imageChanged = true;
        return nullptr;
    }
    if (!node) {
        const QImage picture = image(m_look);
        node = window()->createImageNode();
        node->setOwnsTexture(true);
        node->setFiltering(QSGTexture::Linear);
        node->setTexture(window()->createTextureFromImage(picture));
        node->setSourceRect(QRectF(QPointF(0, 0), picture.size()));
        m_imageChanged = false;
    }
    // Pixel for pixel from the item's corner; a shape of a fractional size leaves the image's
    // last part-pixel (clear) just outside the item.
    node->setRect(QRectF(QPointF(0, 0), node->texture()->textureSize()));
    return node;
}
