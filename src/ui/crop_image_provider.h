// The picture source of the crop dialog: the size of the image to show and a call that draws all of it
// scaled into a rectangle of a target image. The dialog knows no documents; MyImageProvider serves a
// source image as the user has cropped, flipped and turned it. Main thread only (drawing prepares the
// process-wide line caches). The provider borrows its image, which must outlive it; the dialog's caller
// owns the provider and deletes it after the dialog.
#pragma once

class IxaImage;
class mnImage;

class CropImageProvider {
public:
    virtual ~CropImageProvider() = default;
    virtual void GetSize(int& width, int& height) = 0;
    // Draws the whole image scaled into (x, y, width, height) of target; nothing for an empty rectangle.
    virtual void Draw(IxaImage* target, int x, int y, int width, int height) = 0;
};

class MyImageProvider : public CropImageProvider {
public:
    // The size is taken once, here: the transform the dialog shows must not change while it runs.
    explicit MyImageProvider(mnImage* image);

    void GetSize(int& width, int& height) override;
    void Draw(IxaImage* target, int x, int y, int width, int height) override;

private:
    mnImage* m_image;
    int m_width;
    int m_height;
};
