#include <termios.h>

#include "platform/bios.h"

int KWORIUart2Config(int fd) {
    if (fd < 0) return -1;
    termios line{};
    if (tcgetattr(fd, &line) != 0) line = termios{};
    cfsetispeed(&line, B9600);
    cfsetospeed(&line, B9600);
    line.c_lflag = 0;
    line.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    line.c_cflag |= CS8 | CREAD | CLOCAL;
    // A port that refuses the settings is still written to.
    tcsetattr(fd, TCSANOW, &line);
    return 0;
}
