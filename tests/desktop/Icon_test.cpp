// The installed icons against the window's icon MAINICON.xpm that they are
// drawn from: the SVG rendered at every installed size.

#include <QColor>
#include <QImage>
#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <string>

namespace {

QImage mainIcon()
{
    return QImage(QStringLiteral(ITEMLIST_MAINICON), "XPM").convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QImage installedPng(int size)
{
    const QString path = QStringLiteral(ITEMLIST_ICONS "/%1x%1/" ITEMLIST_DESKTOP_ID ".png").arg(size);
    return QImage(path, "PNG").convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The largest and the mean difference of one channel between two images of
// one size, premultiplied, so that a transparent pixel's colour counts not.
struct Difference {
    int largest = 0;
    double mean = 0;
};

Difference difference(const QImage& a, const QImage& b)
{
    Difference found;
    long long sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            for (const int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q),
                                qAlpha(p) - qAlpha(q)}) {
                found.largest = std::max(found.largest, std::abs(d));
                sum += std::abs(d);
            }
        }
    }
    found.mean = double(sum) / (4.0 * a.width() * a.height());
    return found;
}

struct SizeCase {
    int size;
};

void PrintTo(const SizeCase& row, std::ostream* out) { *out << row.size << "px"; }

class MultipleSizeTest : public testing::TestWithParam<SizeCase> {};

TEST_P(MultipleSizeTest, EveryPixelOfTheDesignIsAnExactSquare)
{
    const QImage design = mainIcon();
    ASSERT_EQ(design.size(), QSize(32, 32));
    const QImage png = installedPng(GetParam().size);
    ASSERT_EQ(png.size(), QSize(GetParam().size, GetParam().size));
    const Difference seen = difference(png, design.scaled(png.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation));
    EXPECT_EQ(seen.largest, 0);
}

INSTANTIATE_TEST_SUITE_P(Sizes, MultipleSizeTest, testing::Values(SizeCase{32}, SizeCase{64}, SizeCase{128}, SizeCase{256}),
                         [](const auto& info) { return "At" + std::to_string(info.param.size); });

// The design drawn at another size with every pixel the area-weighted mean
// of the design's pixels it covers: what an exact renderer of the design's
// squares gives.
QImage areaAverage(const QImage& design, int size)
{
    QImage out(size, size, QImage::Format_ARGB32_Premultiplied);
    const double scale = double(design.width()) / size;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            double sum[4] = {};
            for (int sy = int(y * scale); sy < design.height() && sy < (y + 1) * scale; ++sy) {
                const double height = std::min<double>(sy + 1, (y + 1) * scale) - std::max<double>(sy, y * scale);
                for (int sx = int(x * scale); sx < design.width() && sx < (x + 1) * scale; ++sx) {
                    const double width = std::min<double>(sx + 1, (x + 1) * scale) - std::max<double>(sx, x * scale);
                    const QRgb p = design.pixel(sx, sy);
                    const double weight = width * height / (scale * scale);
                    sum[0] += weight * qRed(p);
                    sum[1] += weight * qGreen(p);
                    sum[2] += weight * qBlue(p);
                    sum[3] += weight * qAlpha(p);
                }
            }
            out.setPixel(x, y, qRgba(int(sum[0] + 0.5), int(sum[1] + 0.5), int(sum[2] + 0.5), int(sum[3] + 0.5)));
        }
    }
    return out;
}

class OtherSizeTest : public testing::TestWithParam<SizeCase> {};

TEST_P(OtherSizeTest, IsTheDesignAveragedByArea)
{
    const QImage png = installedPng(GetParam().size);
    ASSERT_EQ(png.size(), QSize(GetParam().size, GetParam().size));
    const QImage averaged = areaAverage(mainIcon(), GetParam().size);
    // Within 2 of 255 on the mean (seams where colours meet, which let the
    // background through, came to 14 to 17); the design turned upside down
    // is 24 to 28 off, so the bound tells designs apart.
    EXPECT_LT(difference(png, averaged).mean, 2.0);
    EXPECT_GT(difference(png, averaged.mirrored(false, true)).mean, 15.0);
}

INSTANTIATE_TEST_SUITE_P(Sizes, OtherSizeTest, testing::Values(SizeCase{16}, SizeCase{22}, SizeCase{24}, SizeCase{48}),
                         [](const auto& info) { return "At" + std::to_string(info.param.size); });

} // namespace
