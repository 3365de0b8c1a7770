// The geometry records of a document's edit: straightening, perspective correction and crop,
// all normalised to the image. Plain values.
#pragma once

#include <vector>

struct CropPoint {
    double x = 0.0;
    double y = 0.0;
};

struct PerspectiveParams {
    bool enabled = false;
    // The picture points that become its top-left, top-right, bottom-right and bottom-left
    // corners, each in 0..1 of the width and height.
    std::vector<CropPoint> corners;

    // True when off; when on, exactly four corners inside the image.
    bool isValid() const;
};

struct CropParams {
    double x = 0.0;
    double y = 0.0;
    double width = 1.0;
    double height = 1.0;

    // Inside the image, with positive sides (a NaN fails).
    bool isValid() const;
    // The whole image, to within 1e-6.
    bool isIdentity() const;
};

struct CropSettings {
    bool enabled = false;
    // Degrees, positive counter-clockwise.
    double angle = 0.0;
    // Rotate into the bounding box of the turned frame instead of keeping the source size.
    bool fitRotation = true;
    PerspectiveParams perspective;
    CropParams rect;
    // 0 nearest, 1 bilinear, 2 bicubic, 3 Lanczos.
    int interpolation = 1;

    bool isValid() const;
};
