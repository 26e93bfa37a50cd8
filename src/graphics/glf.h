// Vector fonts: characters as 2D polygons (triangles to fill them, contour
// loops to trace them) read from GLF font files. A flat C-style interface
// with process-wide state: fonts live in 256 numbered slots, one of which is
// the current font.
#pragma once

#include <vector>

// Switches for glfEnable / glfDisable.
#define GLF_CONSOLE_MESSAGES 10
#define GLF_TEXTURING 11
#define GLF_CONTOURING 12
#define GLF_CONSOLE_CURSOR 13

// Anchor points for glfSetAnchorPoint; the offset each one adds to every
// vertex is fixed by the library.
#define GLF_LEFT_UP 20
#define GLF_LEFT_CENTER 21
#define GLF_LEFT_DOWN 22
#define GLF_CENTER_UP 23
#define GLF_CENTER_CENTER 24
#define GLF_CENTER_DOWN 25
#define GLF_RIGHT_UP 26
#define GLF_RIGHT_CENTER 27
#define GLF_RIGHT_DOWN 28

#define GLF_ERROR (-1)
#define GLF_OK 0
#define GLF_YES 1
#define GLF_NO 2

// Library state.
void glfInit();

// Fonts and slots.
int glfLoadFont(const char* path);
int glfUnloadFont();
int glfUnloadFontD(int slot);
int glfSetCurrentFont(int slot);
int glfGetCurrentFont();

// 2D drawing, in the current font or in a given slot (the F forms).
void glfDrawWiredSymbol(char c);
void glfDrawWiredString(const char* s);
void glfDrawSolidSymbol(char c);
void glfDrawSolidString(const char* s);
void glfDrawWiredSymbolF(int slot, char c);
void glfDrawWiredStringF(int slot, const char* s);
void glfDrawSolidSymbolF(int slot, char c);
void glfDrawSolidStringF(int slot, const char* s);

// The triangles glfDrawSolidString draws for s in the current font, for a
// caller that sends several strings to GL at once: appends the vertices (x,
// y pairs in font units from the string's origin) to xy and the triangles'
// vertex numbers, counted from the start of xy, to index. False, adding
// nothing, while a switch or the anchor point makes the library draw
// symbol by symbol.
bool glfGetSolidStringGeometry(const char* s, std::vector<float>& xy, std::vector<unsigned>& index);

// Extruded drawing.
void glfDraw3DWiredSymbol(char c);
void glfDraw3DWiredString(const char* s);
void glfDraw3DSolidSymbol(char c);
void glfDraw3DSolidString(const char* s);
void glfDraw3DWiredSymbolF(int slot, char c);
void glfDraw3DWiredStringF(int slot, const char* s);
void glfDraw3DSolidSymbolF(int slot, char c);
void glfDraw3DSolidStringF(int slot, const char* s);

// Measuring.
void glfGetStringBounds(const char* s, float* minx, float* miny, float* maxx, float* maxy);
void glfGetStringBoundsF(int slot, const char* s, float* minx, float* miny, float* maxx,
                         float* maxy);

// Settings.
void glfSetSymbolSpace(float d);
float glfGetSymbolSpace();
void glfSetSpaceSize(float s);
float glfGetSpaceSize();
void glfSetSymbolDepth(float d);
float glfGetSymbolDepth();
int glfSetAnchorPoint(int ap);
void glfSetContourColor(float r, float g, float b, float a);
void glfEnable(int what);
void glfDisable(int what);

// The text console: a grid of characters drawn in the console font.
void glfSetConsoleParam(int width, int height);
int glfSetConsoleFont(int slot);
void glfConsoleClear();
void glfPrint(const char* s, int length);
void glfPrintString(const char* s);
void glfPrintChar(char c);
void glfSetCursorBlinkRate(int rate);
void glfConsoleDraw();
