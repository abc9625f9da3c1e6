#pragma once
// Process-wide DPI helper: scales sizes designed for 96 DPI to the display in
// use and picks image sizes and image-name suffixes for toolbars, trees, lists
// and icons. Every member is exported by name from the program that links it
// (the class's name, members, signatures and its nine fields are an external
// interface). Not synchronised: used from the UI thread.
#include <windows.h>

#if defined(TRV_TOOLKIT_BUILD)
#define TRV_DPI_EXPORT __declspec(dllexport)
#else
#define TRV_DPI_EXPORT
#endif

enum e_korvidImageUseType {
    e_korvidToolbarImage = 0,
    e_korvidTreeImage = 1,
    e_korvidOSDPIImage = 2,
    e_korvidSmallSystemIcon = 3,
    e_korvidLargeSystemIcon = 4,
    e_korvidLargeIconByMetrics = 5,
    e_korvid256Image = 6,
};

class TRV_DPI_EXPORT CDPIHelper {
public:
    // The singleton, created on first use.
    static CDPIHelper* get();
    // Deletes the singleton; the next get() makes a new one.
    static void deleteInstance();
    ~CDPIHelper();
    // Copies all nine fields.
    CDPIHelper& operator=(const CDPIHelper& other);

    int getDPI_OS();
    int getSystemDPI();
    int getDPI_inUse();
    int usingOSDPI();
    bool is_96DPI();
    bool is_144DPI();
    bool is_192DPI();
    bool is_240DPI();
    bool is_96DPIandAbove();
    // Bands, not thresholds: 97..119 and 120..143.
    bool isGreaterThan_96DPI();
    bool isGreaterThanOrEqualTo_120DPI();
    bool isGreaterThanOrEqualTo_144DPI();

    int scaleX(int v);
    int scaleY(int v);
    int unscaleX(int v);
    int unscaleY(int v);
    // Null pointers are ignored.
    void scaleRect(RECT* rect);
    void scaleSize(SIZE* size);
    void scalePoint(POINT* point);
    int scaleFontHeight(int v);
    int unscaleFontHeight(int v);
    // A LOGFONT height for a size in points, from the singleton.
    static int getKorvidLogFontHeight(int points);
    int scale_SystemToVortan(int v);
    int scale_VortanToSystem(int v);

    int getListAndComboBoxItemHeight();
    // Sets the item height of a combo box or list box window (by class name and
    // object); any other window is left alone.
    static void adjustListBoxAndComboBoxItemHeight(HWND window);
    int getTreeItemHeight();
    int getMenuItemHeight(int a, int b, int c);

    int getToolbarButtonSizeVN();
    void setToolbarButtonSizeVN(int size);
    int getToolbarButtonSizeExp();
    void setToolbarButtonSizeExp();
    int getToolbarImageSizeVN();
    int getToolbarImageSizeExp();
    void setToolBarBtnTypeVN(int type);
    int getNextImageSize(int size);

    SIZE getDesiredBitmapImageSize(e_korvidImageUseType type, SIZE defaultSize);
    int getDesiredBitmapImageSz(e_korvidImageUseType type);
    // Constant texts of the helper; callers do not free them.
    const wchar_t* getImageSizeSuffix(e_korvidImageUseType type);
    const wchar_t* getSmallerImageSizeSuffix(e_korvidImageUseType type, const wchar_t* suffix);
    static int getImageSize(e_korvidImageUseType type);

    static CDPIHelper* pInstance;

protected:
    CDPIHelper();

private:
    void iInit();
    void calculateTreeItemHeight();
    int dpiInUse() const { return m_usingOSDPI ? m_osDPIX : m_cadDPI; }

    int m_initialised;
    int m_usingOSDPI;
    int m_osDPIX;
    int m_osDPIY;
    int m_cadDPI;
    int m_secondDPI;
    int m_treeItemHeight;
    int m_toolbarButtonSizeVN;
    int m_toolbarButtonSizeExp;
};
