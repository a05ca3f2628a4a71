/*
 * Checks the pictures that Artwork serves by number. Each known id must load at its stated size as
 * premultiplied ARGB with at least one visible pixel. State variants and caption strip rows must
 * really differ, and disabled faces must lose their colour. Unknown ids must give null images, and
 * the application icon must offer several sizes. straight and maxSaturation turn premultiplied
 * pixels back into plain colours so that saturation can be judged.
 */
#include "Artwork.h"

#include <QtTest>

namespace {

// Pixels with alpha as straight (not premultiplied) colours.
QColor straight(QRgb premultiplied)
{
    return QColor::fromRgba(qUnpremultiply(premultiplied));
}

// Only pixels at least half opaque count, so faint edge pixels, whose unpremultiplied colour is
// imprecise, cannot set the maximum. hsvSaturation runs from 0 to 255.
int maxSaturation(const QImage& image)
{
    int most = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (qAlpha(p) >= 128)
                most = std::max(most, straight(p).hsvSaturation());
        }
    }
    return most;
}

} // namespace

class TestArtwork : public QObject
{
    Q_OBJECT

private slots:
    void everyPictureLoads_data();
    void everyPictureLoads();
    void captionRowsDiffer_data();
    void captionRowsDiffer();
    void statesDiffer_data();
    void statesDiffer();
    void disabledFacesAreGrey_data();
    void disabledFacesAreGrey();
    void unknownNumbersGiveNullImages();
    void applicationIconHasSeveralSizes();
};

void TestArtwork::everyPictureLoads_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QSize>("size");

    // Each 80-pixel-high caption strip holds four rows 20 pixels high; captionRowsDiffer cuts it
    // into quarters.
    QTest::newRow("128 application icon") << 128 << QSize(256, 256);
    QTest::newRow("228 built-in logo") << 228 << QSize(64, 64);
    QTest::newRow("131 caption close strip") << 131 << QSize(39, 80);
    QTest::newRow("132 caption maximise strip") << 132 << QSize(28, 80);
    QTest::newRow("133 caption minimise strip") << 133 << QSize(28, 80);
    QTest::newRow("134 caption restore strip") << 134 << QSize(28, 80);
    QTest::newRow("146 tree collapsed") << 146 << QSize(14, 14);
    QTest::newRow("147 tree expanded") << 147 << QSize(14, 14);
    QTest::newRow("218 list check mark") << 218 << QSize(11, 11);

    // The title-bar pictures as id, width, height and a label used in the row name.
    const struct
    {
        int id;
        int w;
        int h;
        const char* what;
    } titleBar[] = {
        {180, 39, 20, "close"},
        {179, 39, 20, "close hot"},
        {186, 28, 20, "maximise"},
        {185, 28, 20, "maximise hot"},
        {189, 28, 20, "restore"},
        {188, 28, 20, "restore hot"},
        {183, 28, 20, "minimise"},
        {182, 28, 20, "minimise hot"},
        {244, 16, 20, "menu"},
        {243, 16, 20, "menu hot"},
        {192, 130, 32, "display view"},
        {193, 130, 32, "display view hot"},
        {194, 130, 32, "display view checked"},
        {195, 130, 32, "layout view"},
        {196, 130, 32, "layout view hot"},
        {197, 130, 32, "layout view checked"},
        {198, 130, 32, "report view"},
        {199, 130, 32, "report view hot"},
        {200, 130, 32, "report view checked"},
    };
    // The rows are named "<id> title bar <label>", for example "180 title bar close".
    for (const auto& p : titleBar)
        QTest::addRow("%d title bar %s", p.id, p.what) << p.id << QSize(p.w, p.h);

    // Page and history buttons: (normal, hot, disabled), 0 where there is none.
    const struct
    {
        const char* what;
        int ids[3];
    } buttons[] = {
        {"add", {211, 210, 247}},
        {"modify", {214, 213, 248}},
        {"delete", {208, 207, 246}},
        {"default password", {251, 250, 249}},
        {"sync device time", {254, 253, 252}},
        {"register", {257, 256, 255}},
        {"upload", {260, 259, 258}},
        {"first page", {263, 262, 261}},
        {"previous page", {275, 274, 273}},
        {"next page", {272, 271, 270}},
        {"last page", {266, 265, 264}},
        {"go to page", {269, 268, 267}},
        {"query", {280, 279, 278}},
        {"export", {277, 276, 0}},
        {"update rows", {283, 282, 281}},
    };
    // Index s picks the state name for column s of ids.
    const char* states[] = {"normal", "hot", "disabled"};
    for (const auto& b : buttons) {
        for (int s = 0; s < 3; ++s) {
            // A zero id is skipped, so export gets normal and hot rows but no disabled row; every
            // page button is 24 by 24.
            if (b.ids[s])
                QTest::addRow("%d %s %s", b.ids[s], b.what, states[s]) << b.ids[s] << QSize(24, 24);
        }
    }
}

void TestArtwork::everyPictureLoads()
{
    QFETCH(int, id);
    QFETCH(QSize, size);

    const QImage image = Artwork::png(id);
    QVERIFY(!image.isNull());
    QCOMPARE(image.size(), size);
    // The format must be exactly premultiplied ARGB32; the pixel check below depends on it.
    QCOMPARE(image.format(), QImage::Format_ARGB32_Premultiplied);
    bool visible = false;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            visible = visible || qAlpha(p) > 0;
            // In premultiplied form no colour channel can exceed alpha; for example, alpha 128
            // with red 200 cannot be valid premultiplied data.
            if (qRed(p) > qAlpha(p) || qGreen(p) > qAlpha(p) || qBlue(p) > qAlpha(p))
                QFAIL(qPrintable(QStringLiteral("pixel (%1,%2) is not premultiplied").arg(x).arg(y)));
        }
    }
    QVERIFY2(visible, "the picture is fully transparent");
    // The pixmap form of the same id must keep the image's size.
    QCOMPARE(Artwork::pixmap(id).size(), size);
}

void TestArtwork::captionRowsDiffer_data()
{
    QTest::addColumn<int>("id");
    QTest::newRow("close") << 131;
    QTest::newRow("maximise") << 132;
    QTest::newRow("minimise") << 133;
    QTest::newRow("restore") << 134;
}

void TestArtwork::captionRowsDiffer()
{
    QFETCH(int, id);
    const QImage strip = Artwork::png(id);
    QVERIFY(!strip.isNull());
    // For an 80-high strip, h is 20; the first three rows (normal, hot, pressed) must differ in
    // pairs, and the fourth row is not compared.
    const int h = strip.height() / 4;
    const QImage normal = strip.copy(0, 0, strip.width(), h);
    const QImage hot = strip.copy(0, h, strip.width(), h);
    const QImage pressed = strip.copy(0, 2 * h, strip.width(), h);
    // QImage inequality compares pixel content, not identity.
    QVERIFY(normal != hot);
    QVERIFY(normal != pressed);
    QVERIFY(hot != pressed);
}

void TestArtwork::statesDiffer_data()
{
    QTest::addColumn<int>("a");
    QTest::addColumn<int>("b");

    QTest::newRow("title-bar close: normal and hot") << 180 << 179;
    QTest::newRow("title-bar maximise: normal and hot") << 186 << 185;
    // Maximise and restore share one title-bar slot, so the two faces must look different.
    QTest::newRow("title-bar maximise toggle: unchecked and checked") << 186 << 189;
    QTest::newRow("title-bar restore: normal and hot") << 189 << 188;
    QTest::newRow("title-bar minimise: normal and hot") << 183 << 182;
    QTest::newRow("main menu: normal and hot") << 244 << 243;
    QTest::newRow("display view: normal and hot") << 192 << 193;
    QTest::newRow("display view: normal and checked") << 192 << 194;
    QTest::newRow("display view: hot and checked") << 193 << 194;
    QTest::newRow("add: normal and hot") << 211 << 210;
    QTest::newRow("add: normal and disabled") << 211 << 247;
    QTest::newRow("modify: normal and disabled") << 214 << 248;
    QTest::newRow("delete: normal and disabled") << 208 << 246;
    QTest::newRow("default password: normal and disabled") << 251 << 249;
    QTest::newRow("sync device time: normal and disabled") << 254 << 252;
    QTest::newRow("register: normal and disabled") << 257 << 255;
    QTest::newRow("upload: normal and disabled") << 260 << 258;
    QTest::newRow("first page: normal and disabled") << 263 << 261;
    QTest::newRow("previous page: normal and disabled") << 275 << 273;
    QTest::newRow("next page: normal and disabled") << 272 << 270;
    QTest::newRow("last page: normal and disabled") << 266 << 264;
    QTest::newRow("go to page: normal and disabled") << 269 << 267;
    QTest::newRow("query: normal and disabled") << 280 << 278;
    QTest::newRow("update rows: normal and disabled") << 283 << 281;
    QTest::newRow("export: normal and hot") << 277 << 276;
    // Guards against the previous and next pages sharing one picture.
    QTest::newRow("previous and next pages are different buttons") << 275 << 272;
}

void TestArtwork::statesDiffer()
{
    QFETCH(int, a);
    QFETCH(int, b);
    const QImage first = Artwork::png(a);
    const QImage second = Artwork::png(b);
    QVERIFY(!first.isNull() && !second.isNull());
    QVERIFY(first != second);
}

void TestArtwork::disabledFacesAreGrey_data()
{
    QTest::addColumn<int>("normal");
    QTest::addColumn<int>("disabled");
    // Export is missing because it has no disabled face.
    const int pairs[][2] = {{211, 247}, {214, 248}, {208, 246}, {251, 249}, {254, 252},
                            {257, 255}, {260, 258}, {263, 261}, {275, 273}, {272, 270},
                            {266, 264}, {269, 267}, {280, 278}, {283, 281}};
    for (const auto& pair : pairs)
        QTest::addRow("%d greyed as %d", pair[0], pair[1]) << pair[0] << pair[1];
}

void TestArtwork::disabledFacesAreGrey()
{
    QFETCH(int, normal);
    QFETCH(int, disabled);
    // Coloured when usable, no colour to speak of when not.
    QVERIFY(maxSaturation(Artwork::png(normal)) > 100);
    QVERIFY(maxSaturation(Artwork::png(disabled)) < 40);
}

void TestArtwork::unknownNumbersGiveNullImages()
{
    // The unknown ids include zero, a negative, 129 (between the icon at 128 and the strips at
    // 131) and a number far past the highest known id.
    for (int id : {0, -1, 129, 1000})
        QVERIFY2(Artwork::png(id).isNull(), qPrintable(QString::number(id)));
    QVERIFY(Artwork::pixmap(1000).isNull());
}

void TestArtwork::applicationIconHasSeveralSizes()
{
    const QList<QSize> sizes = Artwork::applicationIcon().availableSizes();
    QVERIFY2(sizes.contains(QSize(16, 16)), "no 16-pixel icon for menus and the notification area");
    QVERIFY(sizes.contains(QSize(32, 32)));
    QVERIFY(sizes.contains(QSize(256, 256)));
}

QTEST_MAIN(TestArtwork)
#include "tst_artwork.moc"
