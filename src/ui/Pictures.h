// The two 18 x 18 button pictures: an opening folder and a floppy disk.
#pragma once

#include <QPixmap>

QPixmap OpenPicture();
QPixmap SavePicture();
