// Fuzzing the reader of binary table files: any bytes after a valid start of header (or, when
// the first input byte is odd, the whole file) are opened without protection, searched and
// read value by value. Every read must stay inside the file and every failure be a status.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "allocation.h"
#include "fichier_binaire.h"

namespace {

const std::string& dossier() {
  static const std::string d = [] {
    char modele[] = "/tmp/fichier_binaire_fuzz.XXXXXX";
    return std::string(::mkdtemp(modele) ? modele : "/tmp");
  }();
  return d;
}

void lire_valeurs(uint16_t n) {
  for (int i = 0; i < 64; ++i) {
    char* texte = nullptr;
    double d = 0;
    uint32_t u = 0;
    uint16_t annee = 0, unites[4];
    uint8_t a = 0, b = 0;
    char fixe[7];
    switch (i % 5) {
      case 0:
        if (MC_usLireChaineVariable(n, &texte) != 0) return;
        MC_Liberer(texte);
        break;
      case 1: if (MC_usLireDouble(n, &d) != 0) return; break;
      case 2: if (MC_usLireDate(n, &annee, &a, &b) != 0) return; break;
      case 3: if (MC_usLireChampUnicodeFixe(n, unites, 4) != 0) return; break;
      default:
        if (MC_usLireUnsignedLong(n, &u) != 0 || MC_usLireChampFixe(n, fixe, sizeof fixe) != 0) return;
        break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string contenu;
  if ((data[0] & 1) == 0) contenu = "0000 fuzz.bin     0001 00000 20240101 0001 00000 0000000000 ";
  contenu.append(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string chemin = dossier() + "/fuzz.bin";
  FILE* f = std::fopen(chemin.c_str(), "wb");
  if (f == nullptr) return 0;
  std::fwrite(contenu.data(), 1, contenu.size(), f);
  std::fclose(f);

  uint16_t n = 0;
  EnteteFichierBinaire entete{};
  const uint16_t kind = (data[0] & 2) != 0 ? 1 : 0;  // CRC checked, or no protection
  if (MC_usInitialiserFichierBinaire(dossier().c_str(), "fuzz.bin", kind, &n, &entete) == 0) {
    EnteteTable t{};
    for (const char* nom : {"T", "TABLE", "ZZZ"}) {
      if (MC_usRechercherTable(n, nom, &t) == 0) lire_valeurs(n);
    }
    uint64_t longueur = 0;
    uint8_t* octets = nullptr;
    if (MC_usLongueurFichierBinaire(n, &longueur) == 0 &&
        MC_usLireFichierBinaire(n, longueur / 2, longueur - longueur / 2, &octets) == 0)
      MC_Liberer(octets);
  }
  if (n != 0) MC_usLibererFichierBinaire(n, nullptr);
  return 0;
}
