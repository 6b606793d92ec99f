// libFuzzer harness of the .tab table engine: the input becomes a table file (in an alternative
// folder); every lookup runs over it with keys, masks and columns taken from its own first data
// line and fixed ones, its block is walked, and a line is changed, inserted and removed through
// the rewrites. Every text copied must end inside its buffer.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "banc_fuzz.h"
#include "tables_tab.h"

namespace tables_tab_fuzz {

namespace {

using banc_fuzz::exiger;

constexpr char kTable[] = "Fuzz.tab";

void borne(const char* sortie, size_t taille) { exiger(std::strlen(sortie) < taille); }

int g_lignes = 0;
int compter(const char* colonnes) {
  exiger(colonnes != nullptr);
  ++g_lignes;
  return 0;
}

}  // namespace

void exercer(const uint8_t* octets, size_t taille) {
  banc_fuzz::ecrire(kTable, octets, taille);
  Table_DefinirFichier(banc_fuzz::dossier().c_str());
  Table_PositionnerLigne(0);
  // A key from the bytes: the first 1 to 4 bytes up to a separator.
  std::string cle(reinterpret_cast<const char*>(octets), std::min<size_t>(taille, 4));
  cle = cle.substr(0, cle.find_first_of(",+\r\n"));
  cle.erase(std::find(cle.begin(), cle.end(), '\0'), cle.end());

  char sortie[40] = {};
  for (int32_t colonne : {0, 1, 3, 70}) {
    for (const char* code : {cle.c_str(), "01", "??", "#DEBUT"}) {
      Table_Lire(code, std::strlen(code), colonne, kTable, sortie, sizeof sortie);
      borne(sortie, sizeof sortie);
      Table_ChercherSuivante(code, std::strlen(code), colonne, kTable, sortie, sizeof sortie);
      borne(sortie, sizeof sortie);
      Table_LireColonne(colonne + 1, kTable, sortie, sizeof sortie);
      borne(sortie, sizeof sortie);
      Table_LirePeriode(code, std::strlen(code), colonne, kTable, sortie, sizeof sortie, 1,
                        20240115);
      borne(sortie, sizeof sortie);
      for (int32_t mode : {0, 1})
        Table_LireSeparateur(code, std::strlen(code), colonne, kTable, mode, ';', sortie,
                             sizeof sortie);
      borne(sortie, sizeof sortie);
    }
    Table_ChercherParColonne("A*", colonne, kTable, sortie, sizeof sortie);
    Table_ChercherParColonneMaj(cle.c_str(), colonne, kTable, sortie, sizeof sortie);
    Table_ChercherParColonneSuivante("?", colonne, kTable, sortie, sizeof sortie);
  }
  Table_LireCode(1, 2, kTable, sortie, sizeof sortie);
  borne(sortie, sizeof sortie);
  for (uint32_t ligne : {1u, 4u, 9u}) {
    Table_PositionnerLigne(ligne);
    Table_LireLigne(1, kTable, sortie, sizeof sortie);
    borne(sortie, sizeof sortie);
  }
  const char* valeurs[] = {cle.c_str(), "*", "x", nullptr};
  const int32_t colonnes[] = {0, 1, 1, -1};
  Table_ChercherCriteres(valeurs, colonnes, kTable, sortie, sizeof sortie);
  Table_ChercherCriteresSuivant(valeurs, colonnes, kTable, sortie, sizeof sortie);
  char petit[2] = {};
  Table_Lire(cle.c_str(), cle.size(), 2, kTable, petit, sizeof petit);
  borne(petit, sizeof petit);

  uint32_t premiere = 0;
  int32_t derniere = 0;
  g_lignes = 0;
  Table_ParcourirBloc(kTable, &premiere, &derniere, compter);

  // The rewrites.
  Table_PositionnerLigne(4);
  Table_ModifierColonne(1, kTable, "Fuzz");
  Table_InsererLigneVide(kTable, 0);
  Table_ModifierColonneMemoire(2, "M");
  Table_EcrireLigne(kTable);
  Table_SupprimerLigne(kTable);
  Table_AjouterEntete(kTable, "1", "Titre");
  Table_DefinirFichier("");
}

}  // namespace tables_tab_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  tables_tab_fuzz::exercer(data, size);
  return 0;
}
#endif
