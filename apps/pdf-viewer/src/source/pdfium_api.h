/*
 * Declares, with C linkage, the PDFium handle types and structs that cross the library boundary,
 * plus named values for the flags, subtypes, colour types and action codes the viewer passes or
 * compares. The VELYN_PDFIUM_ENTRY_POINTS X-macro lists each entry point once, as its name, return
 * type and parenthesised parameter list. PdfiumApi expands that list into one function-pointer
 * field per entry, all null until bound, so the list is the one place an entry is added or
 * removed. Callers such as page_links.cpp and page_text.cpp reach PDFium only through such a
 * table, obtained with raster.api().
 */
#pragma once
// The PDFium entry points the viewer calls, declared from PDFium's public API
// (fpdfview.h, fpdf_doc.h, fpdf_text.h, fpdf_edit.h, fpdf_ppo.h, fpdf_save.h,
// fpdf_annot.h).
// PDFium is never linked: these are pointers bound with dlsym into one table
// (see pdfium_library.h). Only code under source/ sees these types.
#include <cstddef>

extern "C" {
using FPDF_BOOL = int;
using FPDF_DWORD = unsigned long;
using FPDF_BYTESTRING = const char*;
using FPDF_WIDESTRING = const unsigned short*;  // UTF-16LE
using FPDF_DOCUMENT = struct fpdf_document_t__*;
using FPDF_PAGE = struct fpdf_page_t__*;
using FPDF_BITMAP = struct fpdf_bitmap_t__*;
using FPDF_TEXTPAGE = struct fpdf_textpage_t__*;
using FPDF_BOOKMARK = const struct fpdf_bookmark_t__*;
using FPDF_DEST = const struct fpdf_dest_t__*;
using FPDF_PAGEOBJECT = struct fpdf_pageobject_t__*;
using FPDF_FONT = struct fpdf_font_t__*;
using FPDF_LINK = struct fpdf_link_t__*;
using FPDF_ACTION = struct fpdf_action_t__*;
using FPDF_ANNOTATION = struct fpdf_annotation_t__*;
using FPDF_WCHAR = unsigned short;

// A page size in points, filled through the pointer passed to FPDF_GetPageSizeByIndexF.
struct FS_SIZEF {
  float width;
  float height;
};
// PDFium fills this struct by pointer, so the field order (left, top, right, bottom) must stay
// exactly as it is. The values are not normalised: page_links.cpp takes min and max of each pair
// rather than trusting which one is larger.
struct FS_RECTF {
  float left;
  // In PDF page space y grows upward, so for a text box top is normally the larger value;
  // page_text.cpp subtracts it from the page height to reach top-down space.
  float top;
  float right;
  // A consumer wanting a height computes top - bottom and clamps it, as build_text_layer does,
  // since an inverted rectangle would give a negative one.
  float bottom;
};
// A point in page space; FPDFAnnot_AddInkStroke takes an array of these plus its length as one
// stroke.
struct FS_POINTF {
  float x;
  float y;
};
// Four corners of a quadrilateral as eight floats, passed by pointer to
// FPDFAnnot_AppendAttachmentPoints, so the layout must stay as declared.
struct FS_QUADPOINTSF {
  float x1, y1, x2, y2, x3, y3, x4, y4;
};
// The writer FPDF_SaveAsCopy calls during a save; it receives its own address back, which lets the
// callback find whatever object it belongs to.
struct FPDF_FILEWRITE {
  // Must be set before the struct is handed to PDFium.
  int version;  // 1
  // Called with each block of output in turn; size is the byte count at data, and the blocks make
  // up the saved file when appended in call order.
  int (*WriteBlock)(FPDF_FILEWRITE* self, const void* data, unsigned long size);
};
}

namespace pdf::source {

// Bitmap formats and render flags used by rendering and image import.
inline constexpr int kFpdfBitmapBgra = 4;
// Render flags are bits and combine with |; page_render.cpp passes this one so annotations are
// drawn into the page image.
inline constexpr int kFpdfRenderAnnotations = 0x01;
// A separate bit from the annotations flag, so it can be set or left out independently.
inline constexpr int kFpdfRenderLcdText = 0x02;
// Fill modes for FPDFPath_SetDrawMode's int argument; with mode 0 a path is only drawn where its
// stroke flag is set.
inline constexpr int kFpdfFillModeNone = 0;
// The winding rule fills the areas a path encircles.
inline constexpr int kFpdfFillModeWinding = 2;
// Passed as FPDF_SaveAsCopy's flags: a complete file is written, not an incremental update
// appended to the original bytes.
inline constexpr FPDF_DWORD kFpdfSaveNoIncremental = 2;
// FPDFAction_GetType's answers.
inline constexpr unsigned long kPdfActionUnsupported = 0;
// Codes compared against FPDFAction_GetType. page_links.cpp treats 1 as internal, 3 as an address,
// 4 as launch, and 2 and 5 as remote; any other value, including 0, becomes unsupported.
inline constexpr unsigned long kPdfActionGoTo = 1;
// 2 and 5 both lead outside the current file, which is why page_links.cpp gives them one kind.
inline constexpr unsigned long kPdfActionRemoteGoTo = 2;
inline constexpr unsigned long kPdfActionUri = 3;
inline constexpr unsigned long kPdfActionLaunch = 4;
inline constexpr unsigned long kPdfActionEmbeddedGoTo = 5;
// Annotation subtypes (FPDF_ANNOT_*), colour types, appearance modes and flags.
inline constexpr int kFpdfAnnotText = 1;
// Subtype numbers as FPDFAnnot_GetSubtype returns them and FPDFPage_CreateAnnot takes them; the
// gaps are subtypes the viewer does not name.
inline constexpr int kFpdfAnnotFreeText = 3;
inline constexpr int kFpdfAnnotHighlight = 9;
inline constexpr int kFpdfAnnotStamp = 13;
inline constexpr int kFpdfAnnotInk = 15;
// Popup is named so code can tell a popup apart from the annotation it belongs to.
inline constexpr int kFpdfAnnotPopup = 16;
// Selects which colour entry FPDFAnnot_SetColor writes: 0 the stroke colour /C, 1 the interior
// colour /IC.
inline constexpr int kFpdfAnnotColorStroke = 0;   // FPDFANNOT_COLORTYPE_Color (/C)
inline constexpr int kFpdfAnnotColorInterior = 1;  // FPDFANNOT_COLORTYPE_InteriorColor (/IC)
// Appearance mode index for FPDFAnnot_SetAP; 0 is the normal appearance.
inline constexpr int kFpdfAnnotAppearanceNormal = 0;
// Bit value 4 for FPDFAnnot_SetFlags, setting the annotation's print flag; further flags would be
// combined with |.
inline constexpr int kFpdfAnnotFlagPrint = 1 << 2;
// FPDF_GetLastError after a failed load: the document needs a (different) password.
inline constexpr unsigned long kFpdfErrPassword = 4;

// X(name, return type, parameter list). Every entry must resolve, or the
// candidate library is rejected as a whole.
#define VELYN_PDFIUM_ENTRY_POINTS(X)                                                              \
  /* library */                                                                                   \
  X(FPDF_InitLibrary, void, ())                                                                   \
  X(FPDF_GetLastError, unsigned long, ())                                                         \
  /* documents and page geometry */                                                               \
  X(FPDF_LoadMemDocument64, FPDF_DOCUMENT, (const void*, std::size_t, FPDF_BYTESTRING))           \
  X(FPDF_CloseDocument, void, (FPDF_DOCUMENT))                                                    \
  X(FPDF_GetPageCount, int, (FPDF_DOCUMENT))                                                      \
  X(FPDF_GetSecurityHandlerRevision, int, (FPDF_DOCUMENT))                                        \
  X(FPDF_GetDocPermissions, unsigned long, (FPDF_DOCUMENT))                                       \
  X(FPDF_GetPageSizeByIndexF, FPDF_BOOL, (FPDF_DOCUMENT, int, FS_SIZEF*))                         \
  X(FPDF_GetMetaText, unsigned long, (FPDF_DOCUMENT, FPDF_BYTESTRING, void*, unsigned long))      \
  X(FPDFBookmark_GetFirstChild, FPDF_BOOKMARK, (FPDF_DOCUMENT, FPDF_BOOKMARK))                    \
  X(FPDFBookmark_GetNextSibling, FPDF_BOOKMARK, (FPDF_DOCUMENT, FPDF_BOOKMARK))                   \
  X(FPDFBookmark_GetTitle, unsigned long, (FPDF_BOOKMARK, void*, unsigned long))                  \
  X(FPDFBookmark_GetDest, FPDF_DEST, (FPDF_DOCUMENT, FPDF_BOOKMARK))                              \
  X(FPDFDest_GetDestPageIndex, int, (FPDF_DOCUMENT, FPDF_DEST))                                   \
  X(FPDFDest_GetLocationInPage, FPDF_BOOL,                                                        \
    (FPDF_DEST, FPDF_BOOL*, FPDF_BOOL*, FPDF_BOOL*, float*, float*, float*))                      \
  /* links and their actions */                                                                   \
  X(FPDFLink_Enumerate, FPDF_BOOL, (FPDF_PAGE, int*, FPDF_LINK*))                                 \
  X(FPDFLink_GetAnnotRect, FPDF_BOOL, (FPDF_LINK, FS_RECTF*))                                     \
  X(FPDFLink_GetDest, FPDF_DEST, (FPDF_DOCUMENT, FPDF_LINK))                                      \
  X(FPDFLink_GetAction, FPDF_ACTION, (FPDF_LINK))                                                 \
  X(FPDFAction_GetType, unsigned long, (FPDF_ACTION))                                             \
  X(FPDFAction_GetDest, FPDF_DEST, (FPDF_DOCUMENT, FPDF_ACTION))                                  \
  X(FPDFAction_GetURIPath, unsigned long, (FPDF_DOCUMENT, FPDF_ACTION, void*, unsigned long))     \
  /* pages and rendering */                                                                       \
  X(FPDF_LoadPage, FPDF_PAGE, (FPDF_DOCUMENT, int))                                               \
  X(FPDF_ClosePage, void, (FPDF_PAGE))                                                            \
  X(FPDF_GetPageWidthF, float, (FPDF_PAGE))                                                       \
  X(FPDF_GetPageHeightF, float, (FPDF_PAGE))                                                      \
  X(FPDF_RenderPageBitmap, void, (FPDF_BITMAP, FPDF_PAGE, int, int, int, int, int, int))          \
  X(FPDFBitmap_Create, FPDF_BITMAP, (int, int, int))                                              \
  X(FPDFBitmap_CreateEx, FPDF_BITMAP, (int, int, int, void*, int))                                \
  X(FPDFBitmap_FillRect, FPDF_BOOL, (FPDF_BITMAP, int, int, int, int, FPDF_DWORD))                \
  X(FPDFBitmap_GetBuffer, void*, (FPDF_BITMAP))                                                   \
  X(FPDFBitmap_GetWidth, int, (FPDF_BITMAP))                                                      \
  X(FPDFBitmap_GetHeight, int, (FPDF_BITMAP))                                                     \
  X(FPDFBitmap_GetStride, int, (FPDF_BITMAP))                                                     \
  X(FPDFBitmap_Destroy, void, (FPDF_BITMAP))                                                      \
  /* text */                                                                                      \
  X(FPDFText_LoadPage, FPDF_TEXTPAGE, (FPDF_PAGE))                                                \
  X(FPDFText_ClosePage, void, (FPDF_TEXTPAGE))                                                    \
  X(FPDFText_CountChars, int, (FPDF_TEXTPAGE))                                                    \
  X(FPDFText_GetUnicode, unsigned int, (FPDF_TEXTPAGE, int))                                      \
  X(FPDFText_GetLooseCharBox, FPDF_BOOL, (FPDF_TEXTPAGE, int, FS_RECTF*))                         \
  /* writing: new documents, page import, page objects, saving */                                 \
  X(FPDF_CreateNewDocument, FPDF_DOCUMENT, ())                                                    \
  X(FPDF_ImportPages, FPDF_BOOL, (FPDF_DOCUMENT, FPDF_DOCUMENT, FPDF_BYTESTRING, int))            \
  X(FPDF_ImportPagesByIndex, FPDF_BOOL,                                                           \
    (FPDF_DOCUMENT, FPDF_DOCUMENT, const int*, unsigned long, int))                               \
  X(FPDF_MovePages, FPDF_BOOL, (FPDF_DOCUMENT, const int*, unsigned long, int))                   \
  X(FPDFPage_New, FPDF_PAGE, (FPDF_DOCUMENT, int, double, double))                                \
  X(FPDFPage_Delete, void, (FPDF_DOCUMENT, int))                                                  \
  X(FPDFPage_InsertObject, void, (FPDF_PAGE, FPDF_PAGEOBJECT))                                    \
  X(FPDFPage_GenerateContent, FPDF_BOOL, (FPDF_PAGE))                                             \
  X(FPDFPage_GetRotation, int, (FPDF_PAGE))                                                       \
  X(FPDFPage_GetMediaBox, FPDF_BOOL, (FPDF_PAGE, float*, float*, float*, float*))                 \
  X(FPDFPageObj_CreateNewPath, FPDF_PAGEOBJECT, (float, float))                                   \
  X(FPDFPageObj_CreateNewRect, FPDF_PAGEOBJECT, (float, float, float, float))                     \
  X(FPDFPageObj_Destroy, void, (FPDF_PAGEOBJECT))                                                 \
  X(FPDFPageObj_SetFillColor, FPDF_BOOL,                                                          \
    (FPDF_PAGEOBJECT, unsigned int, unsigned int, unsigned int, unsigned int))                    \
  X(FPDFPageObj_SetStrokeColor, FPDF_BOOL,                                                        \
    (FPDF_PAGEOBJECT, unsigned int, unsigned int, unsigned int, unsigned int))                    \
  X(FPDFPageObj_SetStrokeWidth, FPDF_BOOL, (FPDF_PAGEOBJECT, float))                              \
  X(FPDFPageObj_SetLineJoin, FPDF_BOOL, (FPDF_PAGEOBJECT, int))                                   \
  X(FPDFPageObj_SetLineCap, FPDF_BOOL, (FPDF_PAGEOBJECT, int))                                    \
  X(FPDFPageObj_SetBlendMode, void, (FPDF_PAGEOBJECT, FPDF_BYTESTRING))                           \
  X(FPDFPageObj_Transform, void, (FPDF_PAGEOBJECT, double, double, double, double, double, double)) \
  X(FPDFPageObj_NewTextObj, FPDF_PAGEOBJECT, (FPDF_DOCUMENT, FPDF_BYTESTRING, float))             \
  X(FPDFPageObj_CreateTextObj, FPDF_PAGEOBJECT, (FPDF_DOCUMENT, FPDF_FONT, float))                \
  X(FPDFPageObj_NewImageObj, FPDF_PAGEOBJECT, (FPDF_DOCUMENT))                                    \
  X(FPDFImageObj_SetBitmap, FPDF_BOOL, (FPDF_PAGE*, int, FPDF_PAGEOBJECT, FPDF_BITMAP))           \
  X(FPDFImageObj_SetMatrix, FPDF_BOOL,                                                            \
    (FPDF_PAGEOBJECT, double, double, double, double, double, double))                            \
  X(FPDFPath_MoveTo, FPDF_BOOL, (FPDF_PAGEOBJECT, float, float))                                  \
  X(FPDFPath_LineTo, FPDF_BOOL, (FPDF_PAGEOBJECT, float, float))                                  \
  X(FPDFPath_BezierTo, FPDF_BOOL, (FPDF_PAGEOBJECT, float, float, float, float, float, float))    \
  X(FPDFPath_Close, FPDF_BOOL, (FPDF_PAGEOBJECT))                                                 \
  X(FPDFPath_SetDrawMode, FPDF_BOOL, (FPDF_PAGEOBJECT, int, FPDF_BOOL))                           \
  X(FPDFText_LoadStandardFont, FPDF_FONT, (FPDF_DOCUMENT, FPDF_BYTESTRING))                       \
  X(FPDFText_LoadFont, FPDF_FONT, (FPDF_DOCUMENT, const unsigned char*, unsigned int, int, FPDF_BOOL)) \
  X(FPDFFont_Close, void, (FPDF_FONT))                                                            \
  X(FPDFText_SetText, FPDF_BOOL, (FPDF_PAGEOBJECT, FPDF_WIDESTRING))                              \
  X(FPDF_SaveAsCopy, FPDF_BOOL, (FPDF_DOCUMENT, FPDF_FILEWRITE*, FPDF_DWORD))                     \
  X(FPDFPage_CreateAnnot, FPDF_ANNOTATION, (FPDF_PAGE, int))                                      \
  X(FPDFPage_GetAnnotCount, int, (FPDF_PAGE))                                                     \
  X(FPDFPage_GetAnnot, FPDF_ANNOTATION, (FPDF_PAGE, int))                                         \
  X(FPDFPage_GetAnnotIndex, int, (FPDF_PAGE, FPDF_ANNOTATION))                                    \
  X(FPDFPage_CloseAnnot, void, (FPDF_ANNOTATION))                                                 \
  X(FPDFPage_RemoveAnnot, FPDF_BOOL, (FPDF_PAGE, int))                                            \
  X(FPDFAnnot_GetSubtype, int, (FPDF_ANNOTATION))                                                 \
  X(FPDFAnnot_SetColor, FPDF_BOOL,                                                                \
    (FPDF_ANNOTATION, int, unsigned int, unsigned int, unsigned int, unsigned int))               \
  X(FPDFAnnot_SetRect, FPDF_BOOL, (FPDF_ANNOTATION, const FS_RECTF*))                             \
  X(FPDFAnnot_GetRect, FPDF_BOOL, (FPDF_ANNOTATION, FS_RECTF*))                                   \
  X(FPDFAnnot_AppendAttachmentPoints, FPDF_BOOL, (FPDF_ANNOTATION, const FS_QUADPOINTSF*))        \
  X(FPDFAnnot_AddInkStroke, int, (FPDF_ANNOTATION, const FS_POINTF*, std::size_t))                \
  X(FPDFAnnot_AppendObject, FPDF_BOOL, (FPDF_ANNOTATION, FPDF_PAGEOBJECT))                        \
  X(FPDFAnnot_SetStringValue, FPDF_BOOL, (FPDF_ANNOTATION, FPDF_BYTESTRING, FPDF_WIDESTRING))     \
  X(FPDFAnnot_GetStringValue, unsigned long,                                                      \
    (FPDF_ANNOTATION, FPDF_BYTESTRING, FPDF_WCHAR*, unsigned long))                               \
  X(FPDFAnnot_SetAP, FPDF_BOOL, (FPDF_ANNOTATION, int, FPDF_WIDESTRING))                          \
  X(FPDFAnnot_SetFlags, FPDF_BOOL, (FPDF_ANNOTATION, int))                                        \
  X(FPDFAnnot_SetBorder, FPDF_BOOL, (FPDF_ANNOTATION, float, float, float))

// One table of bound entry points. A table is only handed out complete.
struct PdfiumApi {
// Each entry becomes a pointer field set to nullptr; X(FPDF_GetPageCount, int, (FPDF_DOCUMENT))
// turns into int(*FPDF_GetPageCount)(FPDF_DOCUMENT) = nullptr. The parameter list is pasted as
// written, which is why every entry wraps it in parentheses.
#define VELYN_PDFIUM_DECLARE(name, ret, params) ret(*name) params = nullptr;
  // Fields follow the list's order and names, and each is null until bound, so a default-made
  // table cannot be called.
  VELYN_PDFIUM_ENTRY_POINTS(VELYN_PDFIUM_DECLARE)
#undef VELYN_PDFIUM_DECLARE
};

}  // namespace pdf::source
