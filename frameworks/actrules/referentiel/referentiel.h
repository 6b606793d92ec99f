#pragma once
// Referentiel: the act-coding referential in memory, the header values of the reference file,
// its 69 table places (58 from table_v2.vod, the nine modification tables from modrefv2.vod), the
// act records attached to the act index as they are first needed, the two folders it was loaded
// from and the counters of the read and write views open on it.
//
// Loading reads table_v2.vod in one pass after its CRC (tables 30, 31 and 58 stay in the file
// until first asked for), runs the 37 table controls, then reads modrefv2.vod. Saving writes
// the nine modification tables to a new modrefv2.vod: the current file is replaced by a rename
// and is never absent, its previous contents kept as modifv2~.vod.
//
// Every count, offset and length taken from either file is checked against the bytes there
// before it sizes anything or moves the reader.
#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "entete_referentiel.h"
#include "table.h"

class NiveauActe;
class Index;

class Referentiel : public SourceTables {
 public:
  static constexpr char NOM_FICHIER_REF[] = "table_v2.vod";
  static constexpr char NOM_FICHIER_MODIF[] = "modrefv2.vod";
  static constexpr char NOM_FICHIER_SAUVEGARDE[] = "modifv2~.vod";
  // The temporary file of a save, made unique beside the current file.
  static constexpr char MODELE_FICHIER_TEMPORAIRE[] = "modiftmp.vod.XXXXXX";
  static constexpr char VERSION_PARTIE_LOGICIELLE[] = "0304";
  static constexpr unsigned short NOMBRE_TABLES = Table::IDENTIFIANT_MAX + 1;
  static constexpr unsigned short TABLES_REFERENCE = 58;
  static constexpr unsigned short TABLES_ATTENDUES = 67;  // with the nine modification tables

  Referentiel();
  virtual ~Referentiel();
  Referentiel(const Referentiel&) = delete;
  Referentiel& operator=(const Referentiel&) = delete;

  bool ok() const { return true; }

  // Loads table_v2.vod from `repertoire`, runs the controls, then modrefv2.vod from
  // `repertoireModification`; `versionLogicielle` must reach the file's minimum software
  // version and the file's version must reach `versionMinimale` (4 characters each).
  uint16_t chargerReferentiel(const char* repertoire, const char* repertoireModification,
                              const char* versionLogicielle, const char* versionMinimale);
  // The directory, a "/" unless it ends with one, and the name; an empty directory gives the
  // name alone.
  static bool nomCompletFichier(const char* repertoire, const char* nom, std::string& resultat);
  // Loads the deferred table `identifiant` from the reference file, then runs the controls.
  uint16_t chargerTable(unsigned short identifiant);
  // Reads the act record at `positionActe` of the reference file into `acte` (constructed empty).
  uint16_t chargerActe(uint32_t positionActe, NiveauActe& acte, const char codeActe[13]);
  // The act an index row names: attached to the row at its first need (one read of the file),
  // then taken from the row.
  uint16_t acteDeLIndex(Index& ligne, NiveauActe** acte);

  uint16_t controlerTables();
  uint16_t controlerTableArborescence();
  uint16_t controlerTableAssociationsNP();
  uint16_t controlerTableClassesSpecialites();
  uint16_t controlerTableCodes();
  uint16_t controlerTableCodesRegroupement();
  uint16_t controlerTableConceptsCCAM();
  uint16_t controlerTableHistoriquesClasseSpecialite();
  uint16_t controlerTableHistoriquesConceptsCCAM();
  uint16_t controlerTableIndex();
  uint16_t controlerTableInformationsRegles();
  uint16_t controlerTableJoursFeriesCaisse();
  uint16_t controlerTableModificateurs();
  uint16_t controlerTableMotsCles();
  uint16_t controlerTableNombreModificateursTarifiants();
  uint16_t controlerTableObligationsCodage();
  uint16_t controlerTableReductionsNC();
  uint16_t controlerTableReglesTarifaires();
  uint16_t controlerTableSeuils();
  uint16_t controlerTableSpecialites();
  uint16_t controlerTableModificateursTransmissibles();
  uint16_t controlerTableActeAssociation();
  uint16_t controlerTableServicesDebrayables();
  uint16_t controlerTableReferencesReglesEntrainantDebrayage();
  uint16_t controlerTableReferencesReglesEnErreur();
  uint16_t controlerTableReferencesReglesNonVerifiables();
  uint16_t controlerTableSuperGroupes();
  uint16_t controlerTableGroupes();
  uint16_t controlerTableChamps();
  uint16_t controlerTableValeursAutorisees();
  uint16_t controlerTableFilsSuperGroupes();
  uint16_t controlerTablePrioriteIndicateurForcage();
  uint16_t controlerTableReferencesCdC();
  uint16_t controlerTableExceptions();
  uint16_t controlerTableAssoGrille();
  uint16_t controlerTableRegleGrille();
  uint16_t controlerTableContexteTarifaire();
  uint16_t controlerTableModificaGrille();

  uint16_t chargerModifications();
  uint16_t sauvegarderModifications();
  static void lireDateSysteme(Date& date);
  static bool calculerCRC16(std::FILE* fichier, uint16_t& crc);

  void dump(unsigned short module);

  const Table* table(unsigned short identifiant) const override {
    return identifiant < NOMBRE_TABLES ? tables_[identifiant].get() : nullptr;
  }
  Table* table(unsigned short identifiant) {
    return identifiant < NOMBRE_TABLES ? tables_[identifiant].get() : nullptr;
  }
  EnteteReferentiel& entete() { return entete_; }
  const EnteteReferentiel& entete() const { return entete_; }
  unsigned short nombreTables() const { return nombreTables_; }
  const std::optional<std::string>& repertoire() const { return repertoire_; }
  const std::optional<std::string>& repertoireModification() const { return repertoireModification_; }

  // The counters of the views (taken and released by the read and write views).
  unsigned short compteurLecture = 0;
  unsigned short compteurEcriture = 0;
  // Times chargerActe opened the reference file to read an act record (what the lazy load saves).
  unsigned long lecturesActes = 0;

  // The rename that puts a saved file in place: the system's, or a replacement that fails
  // (for tests: a rename refused by the system at that very step cannot be arranged otherwise).
  using Renommage = int (*)(const char* ancien, const char* nouveau);
  static void remplacerRenommage(Renommage renommage);

 private:
  uint16_t chargerTables(std::FILE* fichier);
  void tablesModificationsVides();
  uint16_t ecrireModifications(std::FILE* fichier);

  EnteteReferentiel entete_;
  unsigned short nombreTables_ = 0;
  std::array<std::unique_ptr<Table>, NOMBRE_TABLES> tables_;
  std::optional<std::string> repertoire_;
  std::optional<std::string> repertoireModification_;
};
