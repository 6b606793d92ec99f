#pragma once
// The update commands that reach the web service: 157 searches for software updates (the result
// window shown), 158 downloads them, 159 downloads the practitioner's personal settings and
// installs them, once the practitioner card read has at least been tried. The update packages of
// 155 and 156 are taken through the installation's service, filled here with the download.

// Wires commands 157 to 159 and the package download of 155 and 156.
void CommandesMisesAJour_Installer();
