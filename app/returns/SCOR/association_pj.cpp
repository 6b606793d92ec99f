/*
 * Attaches a supporting document to the current invoice, either as a copied PDF or as a link to an
 * attachment already acknowledged, and edits the SCOR settings. Both associations reserve a
 * number, write P-<n>.pdf and its history, and end in terminer, which leaves the number in
 * szParam_KOB. The dialogs share one model: commencer clears it, the caller fills it, Dlg_Executer
 * runs it and retenir keeps the confirmed values in saisies(). The chosen type passes through the
 * profile key TypePJ, not through a return value. AssociationPJ_Installer connects all this to the
 * command numbers.
 */
#include "association_pj.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string_view>
#include <vector>

#include "chemins.h"
#include "commande.h"
#include "coquille.h"
#include "cp1252.h"
#include "dates_nombres.h"
#include "dialogue.h"
#include "documents_scor.h"
#include "erreurs_kob.h"
#include "espace_facture.h"
#include "etats.h"
#include "fichiers_memoire.h"
#include "historique_pj.h"
#include "mode_commande.h"
#include "modele_pj.h"
#include "panneaux_fichiers.h"
#include "profils.h"
#include "tables_tab.h"
#include "visionneuse.h"

using thelvane::cp1252::operator""_w1252;
namespace scor = thelvane::scor;

namespace {

constexpr int32_t kErreur = 8;              // error icon of a report
constexpr int32_t kQuestionOuiNon = 0x30;   // question icon, "Oui" and "Non"
constexpr int32_t kOui = 2;
constexpr std::size_t kTailleBloc = 8192;   // bytes of a scan's header and of a table block
constexpr std::size_t kTailleType = 4;      // a type code as the history keeps it
constexpr int32_t kBaseTextes = 500, kBaseCases = 600, kBaseEntiers = 700;

constexpr char kTablePjtypes[] = "Pjtypes";
constexpr char kTablePjspec[] = "Pjspec";
constexpr char kTableCodesreg[] = "Codesreg";
// Both headers are 8 bytes long, so copier_scan can replace one with the other without moving the
// rest; a PDF's cross-reference table holds byte offsets that a shift would break.
constexpr char kPdf14[] = "%PDF-1.4";
constexpr char kPdf13[] = "%PDF-1.3";

const char* const kTitreAssociation = "Association d'un scan";
const char* const kTitreAutomatique = "Association (automatique) d'un scan";
const char* const kTitreLien = "Association d'un scan en lien externe";
// These pointers are read throughout the program's life, so the storage behind _w1252 has to
// outlive this initialisation.
const char* const kTitreControle = "Contrôle visuel de la PJ"_w1252.c_str();
const char* const kTitreTaille = "Contrôle de la taille de la PJ"_w1252.c_str();
const char* const kTitreVersion = "Aucune pièce jointe sélectionnée"_w1252.c_str();
const char* const kTitreType = "Association d'une Pièce Justificative"_w1252.c_str();
const char* const kTitreNumero = "Définir un numéro de PJ à relire"_w1252.c_str();
const char* const kTitreMode = "Définir le mode de fonctionnement SCOR"_w1252.c_str();
const char* const kTitreConfiguration = "Paramétrer la configuration SCOR"_w1252.c_str();

const char* const kSansFacture = "Il manque la facture correspondante";
const char* const kAucunePresentee = "Aucune pièce jointe présentée"_w1252.c_str();
const char* const kAucuneSelectionnee = "Aucune pièce jointe sélectionnée"_w1252.c_str();
const char* const kErreurAssociation = "Erreur dans l'association de pièce jointe"_w1252.c_str();
const char* const kTypeRefuse =
    "Ce type de pièce jointe n'est pas possible pour votre spécialité"_w1252.c_str();
const char* const kQuestionControle =
    "Vérifiez les aspects suivants, à la vue de la pièce scannée :\n >> Page non vide, droite, "
    "lisible,\n >> Page suffisamment claire,\n >> Page différente de la précédente.\n\n"
    "Acceptez-vous la PJ en télétransmission ?"_w1252.c_str();
const char* const kQuestionRefusee =
    "La PJ vient d'être refusée.\nVoulez-vous renumériser la PJ ?"_w1252.c_str();
const char* const kQuestionTaille =
    "Taille maximum de PJ dépassée.\nVoulez-vous renumériser la PJ ?"_w1252.c_str();
const char* const kVersionRefusee =
    "Version de format PDF de la pièce jointe non acceptée en télétransmission"_w1252.c_str();
const char* const kManquePJ = "Il manque la pièce jointe"_w1252.c_str();
const char* const kSelectionImpossible = "Sélection de la pièce jointe impossible"_w1252.c_str();
const char* const kMentionPapier = "Collecte papier";
const char* const kCleSpecialite = "Code_spécialité"_w1252.c_str();
const char* const kLibelleNature = "Nature de Pièce Justificative :"_w1252.c_str();
const char* const kLibelleNumero = "Numéro :"_w1252.c_str();
const char* const kLibelleRegion = "Région PS :"_w1252.c_str();
const char* const kLibelleTaille = "Taille max. pdf (ko) :";
const char* const kCaseAutomatique = " SCOR automatique en facturation";

const char* profil() { return Chemin_ProfilPrincipal(); }

// Returns 1, the failure result of the associations, so that a caller can report and leave in one
// statement; terminer gives the 0 of success.
int32_t echec(int64_t fenetre, const char* message, const char* titre) {
  KOB_Err_Message(fenetre, message, titre, kErreur);
  return 1;
}

// Every answer other than kOui counts as a refusal.
bool oui(int64_t fenetre, const char* question, const char* titre) {
  return BoiteMessage(fenetre, question, titre, kQuestionOuiNon) == kOui;
}

bool facture_existe() { return ZonesFacture_Courantes().fse.etat == kEtatValide; }
std::string numero_facture() {
  return std::string(ZonesFacture_Texte(ZonesFacture_Courantes().fse.fact_num));
}

// Column `colonne` of the row of `table` whose key is `cle` ("" when there is none).
std::string colonne_table(std::string_view cle, int32_t colonne, const char* table) {
  char t[1024] = {};
  const std::string c(cle);
  // An empty key is not looked up at all, and any result other than 1 counts as no row, so callers
  // have only the empty string to test.
  if (c.empty() || Table_Lire(c.c_str(), c.size(), colonne, table, t, sizeof t) != 1) return "";
  return t;
}

// The key of the first row of `table` whose column `colonne` is `valeur` ("" when none).
std::string cle_par_colonne(std::string_view valeur, int32_t colonne, const char* table) {
  char t[1024] = {};
  const std::string v(valeur);
  if (v.empty() || Table_ChercherParColonne(v.c_str(), colonne, table, t, sizeof t) != 1) return "";
  return t;
}

// The keys of a table's block, '+'-separated; nullopt when the table has no block.
std::optional<std::string> bloc(const char* table) {
  char t[kTailleBloc] = {};
  if (Table_LireBloc(table, t, sizeof t) != 1) return std::nullopt;
  return std::string(t);
}

// Splits the block at each '+' and drops empty pieces: "A++B" gives "A" and "B". A table without a
// block gives an empty list, which callers can walk without a test.
std::vector<std::string> libelles(const char* table) {
  std::vector<std::string> r;
  const std::optional<std::string> b = bloc(table);
  if (!b) return r;
  std::size_t debut = 0;
  while (debut <= b->size()) {
    // When no '+' is left, find gives npos and min turns it into the end of the block; the last
    // piece is then taken and debut passes the size, which ends the loop.
    const std::size_t fin = std::min(b->find('+', debut), b->size());
    if (fin > debut) r.push_back(b->substr(debut, fin - debut));
    debut = fin + 1;
  }
  return r;
}

// The scan shown with the display command; the association goes on once the viewer has ended.
void montrer(const std::string& scan) {
  const std::string commande =
      Ini_LireCle(Ini_SectionParametres(), "Display_command", "evince", profil());
  Visionneuse_Afficher(Visionneuse_Mots(commande.c_str()), scan);
}

std::string texte_saisie(int32_t i) {
  char t[1024] = {};
  Dlg_LireSaisie(i, t, sizeof t);
  return t;
}

// What the user confirmed in the SCOR dialogs, read by their validation callbacks (the model is
// cleared when the dialog ends).
struct Saisies {
  std::string texte;
  int32_t coche = 0;
  int32_t entier = 0;
};
// One instance serves all the dialogs and is refreshed only on validation. After a cancelled
// dialog it still holds older values, so it may be read only once Dlg_Executer has returned 1.
Saisies& saisies() {
  static Saisies s;
  return s;
}

// The declared counts tell which kinds of control the dialog has, and only control 0 of each kind
// is read. Nothing is checked here: the function that opened the dialog judges the values
// afterwards.
int32_t retenir(int64_t, int32_t t_declare, char**, int32_t, int32_t b_declare, int32_t*, int32_t,
                int32_t i_declare, int32_t*, int32_t, int32_t, double*, int32_t, int32_t, int64_t*,
                int32_t) {
  Saisies& s = saisies();
  // Reset first, so that a kind of control absent from this dialog does not keep the value of an
  // earlier one.
  s = Saisies{};
  if (t_declare != 0) s.texte = texte_saisie(0);
  if (b_declare != 0) Dlg_LireCase(0, &s.coche);
  if (i_declare != 0) Dlg_LireEntier(0, &s.entier);
  return 1;
}

// The dialog's model begun: title, owner, size.
void commencer(const char* titre, int64_t fenetre, int32_t largeur, int32_t hauteur) {
  // The model is shared, so it is cleared before anything is set; otherwise controls of the
  // previous dialog could remain.
  Dlg_Effacer();
  Dlg_Titre(titre);
  Dlg_FenetreParente(fenetre);
  Dlg_Taille(largeur, hauteur);
  Dlg_SurValidation(retenir);
}

// Labels start at x = 10 and are 120 wide, so they end at 130; the fields placed beside them start
// at 130 or beyond.
void libelle(int32_t i, const char* texte, int32_t y) {
  Dlg_Texte(i, texte);
  Dlg_TextePosition(i, 10, y, 120, 10);
}

// The keys of a new history ("Date", then those given), with the invoice's grouping key and FSE
// batch copied from its index when that index is there (empty values included).
void cles_facture(std::string_view numero, std::initializer_list<scor::ClePJ> cles) {
  // The caller's keys are written before the invoice index is looked for, so the history exists
  // even when one of the two returns below is taken.
  scor::ecrire_historique_pj(numero, cles);
  const std::string facture = numero_facture();
  // The invoice number becomes part of a file name, so it has to be a simple name. Invoice 1234
  // leads to File1234.hif, where the section read is again 1234.
  if (Chemin_NomSimple(facture.c_str()) == 0) return;
  const std::string index = thelvane::fse::repertoire_factures() + "/File" + facture + ".hif";
  if (::access(index.c_str(), F_OK) != 0) return;
  const std::string regroup = Ini_LireCle(facture.c_str(), "RegroupFSE", "", index.c_str(), 76);
  const std::string dans = Ini_LireCle(facture.c_str(), "DansFSE", "", index.c_str(), 4);
  scor::ecrire_historique_pj(numero, {{scor::kCleRegroupFSE, regroup}, {scor::kCleDansFSE, dans}});
}

// Undoes copier_scan and cles_facture for a refused attachment. The counter is left alone, so the
// number is not given back.
void supprimer_copie(std::string_view numero) {
  ::unlink(scor::chemin_scan(numero).c_str());
  ::unlink(scor::chemin_historique(numero).c_str());
}

// The end shared by both associations: listing cache, SCANORDO document from the main invoice,
// export line, and the number as the command's result.
int32_t terminer(std::string_view numero) {
  const std::string n(numero);
  CacheHistoriquePJ_AjouterEntree(scor::repertoire_pj().c_str(), scor::chemin_historique(n).c_str(),
                                  n.c_str());
  // The main invoice has to be selected before SCANORDO_Ecrire builds the document; the invoice
  // number exported below is also read after this switch.
  ZonesFacture_SelectionnerPrincipales();
  SCANORDO_Ecrire(n.c_str());
  scor::exporter_pj(n, 'P', numero_facture().c_str());
  // The result leaves by the buffer that brought the command's argument in, so the argument must
  // have been copied before this point.
  std::snprintf(szParam_KOB, kTailleParamKOB, "%s", n.c_str());
  return 0;
}

// The scan picked automatically: the first "<code>_<invoice>.pdf" of the interface directory in
// the order of Pjtypes; its type code.
std::optional<std::pair<std::string, std::string>> scan_automatique() {
  const std::string facture = numero_facture();
  for (const std::string& l : libelles(kTablePjtypes)) {
    const std::string code = colonne_table(l, 1, kTablePjtypes);
    if (code.empty()) continue;
    // A code X and invoice 1234 look for "X_1234.pdf".
    const std::string nom = code + "_" + facture + ".pdf";
    // Both parts come from data, so a name that is not simple is passed over and the next type is
    // tried.
    if (Chemin_NomSimple(nom.c_str()) == 0) continue;
    if (Chemin_InterfaceExiste(nom.c_str())) return std::pair(Chemin_FichierInterfaceTexte(nom.c_str()), code);
  }
  return std::nullopt;
}

// The scan copied to P-<n>.pdf: its header (its first 8 bytes, "%PDF-1.4" once a 1.3 header was
// adapted) and its size; a scan that is gone is not copied and counts as empty.
struct Copie {
  std::string entete;
  uint64_t taille = 0;
};
Copie copier_scan(const std::string& scan, std::string_view numero, bool adapter) {
  Copie c;
  const std::string cible = scor::chemin_scan(numero);
  ::unlink(cible.c_str());
  std::optional<std::string> octets = Fichier_LireTout(scan);
  // The target was removed before the read, so a missing scan leaves no older P-<n>.pdf behind
  // that could pass for the new one.
  if (!octets) return c;
  c.taille = octets->size();
  c.entete = octets->substr(0, 8);
  // Only an exact 1.3 header is rewritten. Any other version keeps its own and is judged by the
  // version test of PJ_AssocierScan.
  if (c.entete == kPdf13 && adapter) {
    octets->replace(0, 8, kPdf14);
    c.entete = kPdf14;
  }
  scor::ecrire_fichier_pj(cible, *octets);
  return c;
}

// siecle tells the layout of the source date: eight digits with a four-digit year, or six with a
// two-digit one. The zeroed buffer and strnlen keep the result within 8 characters, and empty if
// nothing was written.
std::string date_aaaammjj(const char* date, bool siecle) {
  char t[16] = {};
  if (siecle) DateJJMMAAAAVersAAAAMMJJ(date, t);
  else DateJJMMAAVersAAAAMMJJ(date, t);
  return std::string(t, strnlen(t, 8));
}

}  // namespace

// Gives the column of Pjspec that holds the rights of a speciality: 24 gives 4, 27 gives 3, 39
// gives 2, 65 gives 5. Everything else, such as 31 or the 0 of an unset speciality, gives 6.
int32_t PJ_ColonneSpecialite(int32_t specialite) {
  if (specialite == 24) return 4;
  if (specialite >= 25 && specialite <= 29) return 3;
  if (specialite == 30 || specialite == 39 || specialite == 40) return 2;
  if (specialite >= 60 && specialite <= 69) return 5;
  return 6;
}

// Allowed only when the cell begins with 'O'. An empty or unknown type finds no cell and is
// refused, which also stops an association whose TypePJ key is missing.
int32_t PJ_TypeAutorise(const char* type) {
  const int32_t specialite =
      static_cast<int32_t>(GetPrivateProfileInt("PS", kCleSpecialite, 0, profil()));
  const std::string v = colonne_table(type, PJ_ColonneSpecialite(specialite), kTablePjspec);
  return !v.empty() && v[0] == 'O' ? 1 : 0;
}

// Joins the parts with dots. With type "O", prescriber 222, practitioner 111, regime 01, caisse
// 751, centre 0000, prescription date 17122025 and number 000000017, the result is
// 222.O.111.017510000.20251217000000.000000017. For another type, or without a prescriber, the
// practitioner and the invoice date take the first and fifth places.
std::string PJ_Identification(const char* type, const char* numero) {
  const ZonesFacture& z = ZonesFacture_Courantes();
  const std::string praticien(ZonesFacture_Texte(z.ps.num));
  const std::string prescripteur(ZonesFacture_Texte(z.fse.presc_num));
  const bool prescription = type[0] == 'O' && !prescripteur.empty();
  std::string id = prescription ? prescripteur : praticien;
  id += '.';
  id += type;
  id += '.';
  id += praticien;
  id += '.';
  id += ZonesFacture_Texte(z.assu.regime);
  id += ZonesFacture_Texte(z.assu.caisse);
  id += ZonesFacture_Texte(z.assu.centre);
  id += '.';
  id += prescription ? date_aaaammjj(z.fse.presc_date, true) : date_aaaammjj(z.fse.fact_date, false);
  id += "000000.";
  id += numero;
  // Cutting at 127 characters removes the end first, and the end is the number that
  // PJ_AssocierLienExterne compares. The number must therefore stay last and the other parts short
  // enough.
  return id.substr(0, 127);
}

// Returns 0 with the new number in szParam_KOB, or 1 once the user has been told why. A parametre
// beginning with 'P' asks for paper collection; null or empty asks for nothing special. The copy
// and its history are written before the user is questioned, so every refusal after that point has
// to remove them.
int32_t PJ_AssocierScan(int64_t fenetre, const char* parametre) {
  if (!facture_existe()) return echec(fenetre, kSansFacture, kTitreAssociation);
  const scor::ReglagesSCOR r = scor::lire_reglages_scor();
  std::string scan;
  bool automatique = false;
  // With the automatic setting, a scan found is taken without asking. When none is found, the
  // fully automatic setting ends here and the plain one falls through to the manual choice.
  if (r.automatique) {
    if (const auto pris = scan_automatique()) {
      scan = pris->first;
      automatique = true;
      if (r.controle_visuel) montrer(scan);
      // Stored where PJ_DialogueType stores its answer, so the type is read back below in the same
      // way for both paths.
      WritePrivateProfileString("SCOR", "TypePJ", pris->second.c_str(), profil());
    } else if (r.automatique_complet) {
      return echec(fenetre, kAucunePresentee, kTitreAutomatique);
    }
  }
  if (!automatique) {
    char choisi[1024] = {};
    if (ChoisirPieceJointe(fenetre, choisi, sizeof choisi) != 1 || choisi[0] == '\0')
      return echec(fenetre, kAucuneSelectionnee, kTitreAssociation);
    scan = choisi;
    if (r.controle_visuel) montrer(scan);
    // Asked after the scan has been shown, so that the user can name its type from what was seen.
    // A refusal ends here, before a number is taken.
    if (PJ_DialogueType(fenetre) != 1) return echec(fenetre, kErreurAssociation, kTitreAssociation);
  }

  char numero[scor::kTailleNumeroPJ] = {};
  Compteur_PJ_Prendre(numero);
  const std::string type = Ini_LireCle("SCOR", "TypePJ", "", profil(), kTailleType + 1);
  if (PJ_TypeAutorise(type.c_str()) != 1) return echec(fenetre, kTypeRefuse, kTitreAssociation);
  const std::string identification = PJ_Identification(type.c_str(), numero);

  const Copie copie = copier_scan(scan, numero, r.adapte_version_pdf);
  // Only the automatic scan is deleted, once copied: left in the interface directory, it would be
  // picked again for the same invoice. A file the user chose stays where it is.
  if (automatique) ::unlink(scan.c_str());
  cles_facture(numero, {{scor::kCleDate, scor::horodatage_creation()},
                        {scor::kCleType, type},
                        {scor::kCleFacture, numero_facture()},
                        {scor::kCleIdentification, identification},
                        {scor::kCleInfo, cle_par_colonne(type, 1, kTablePjtypes).substr(0, 511)}});

  bool papier = false;
  // Starts no new scan: the copy and the history are removed and the command ends with 1, so the
  // user launches it again with the new scan.
  auto renumeriser = [&] {
    supprimer_copie(numero);
    return echec(fenetre, kAucuneSelectionnee, kTitreAssociation);
  };
  // Two answers are combined: a refused page that the user does not want to scan again is not
  // dropped but kept for paper collection.
  if (r.controle_visuel && !oui(fenetre, kQuestionControle, kTitreControle)) {
    if (oui(fenetre, kQuestionRefusee, kTitreControle)) return renumeriser();
    papier = true;
  }
  // A paper request skips the size check. Otherwise the limit is included: with 300 ko, 307200
  // bytes pass and 307201 raise the question. The product is computed in 64 bits, so a large
  // setting cannot overflow it.
  if (parametre != nullptr && parametre[0] == 'P') {
    papier = true;
  } else if (static_cast<int64_t>(copie.taille) > int64_t{r.taille_max_pj_ko} * 1024) {
    if (oui(fenetre, kQuestionTaille, kTitreTaille)) return renumeriser();
    papier = true;
  }
  if (papier) {
    // A paper attachment carries its own number as external attachment and a sending time at once,
    // while a linked one carries the number of another.
    scor::ecrire_historique_pj(numero, {{scor::kClePJExterne, std::string(numero)},
                                        {scor::kCleMention, std::string(kMentionPapier)},
                                        {scor::kCleEnvoi, scor::horodatage_envoi()}});
  }
  // Judges the header as copier_scan left it, so an adapted 1.3 passes, while a 1.7 or the empty
  // header of a vanished scan is refused. The test stands outside the paper branch and applies
  // there too.
  if (r.teste_version_pdf && copie.entete != kPdf14) {
    supprimer_copie(numero);
    return echec(fenetre, kVersionRefusee, kTitreVersion);
  }
  return terminer(numero);
}

// Creates an attachment without a document of its own that refers to attachment lie. The target
// must be an original, be acknowledged with 'A', and not already carry another attachment still
// waiting for its acknowledgement. The result follows PJ_AssocierScan: 0 with the number in
// szParam_KOB, 1 after a message.
int32_t PJ_AssocierLienExterne(int64_t fenetre, const char* argument) {
  if (!facture_existe()) return echec(fenetre, kSansFacture, kTitreAssociation);
  char lie[scor::kTailleNumeroPJ] = {};
  if (argument != nullptr && argument[0] != '\0') {
    // A number from outside names files: exactly 9 digits, nothing else.
    if (!scor::numero_pj_valide(argument)) return echec(fenetre, kManquePJ, kTitreAssociation);
    // Copies the digits only; the zeroed array supplies the terminator.
    std::memcpy(lie, argument, scor::kChiffresNumeroPJ);
  } else if (PJ_DialogueNumero(fenetre, lie) != 1) {
    return echec(fenetre, kManquePJ, kTitreAssociation);
  }

  char numero[scor::kTailleNumeroPJ] = {};
  Compteur_PJ_Prendre(numero);
  const std::string historique = scor::chemin_historique(lie);
  if (::access(historique.c_str(), F_OK) != 0) {
    // A history no longer in the working directory is brought back from the backup, because the
    // link is written into it further down.
    const std::string sauvegarde = scor::repertoire_pj_sauvegarde() + "/P-" + lie + ".his";
    if (const auto octets = Fichier_LireTout(sauvegarde)) scor::ecrire_fichier_pj(historique, *octets);
  }
  auto refus = [&](const std::string& raison) {
    return echec(fenetre, (std::string(kSelectionImpossible) + " (" + raison + ")").c_str(),
                 kTitreLien);
  };
  const std::string identification =
      scor::lire_historique(historique, lie, scor::kCleIdentification, 128);
  // An original's identification ends with its own number. A link copies its target's, so if
  // 000000020 links to 000000017, its identification ends in 000000017 and a link to 000000020 is
  // refused with that number in the message. An empty identification is refused here too.
  if (!identification.ends_with(lie)) {
    const std::size_t n = std::min(identification.size(), scor::kChiffresNumeroPJ);
    return refus("déjà un lien externe vers la PJ: "_w1252.c_str() +
                 identification.substr(identification.size() - n));
  }
  // Empty means that no acknowledgement was recorded; a first letter other than 'A' means a
  // rejection.
  const std::string erreur = scor::lire_historique(historique, lie, scor::kCleErreur);
  if (erreur.empty()) return refus("absente ou non télétransmise"_w1252.c_str());
  if (erreur[0] != 'A') return refus("non correctement acquittée"_w1252.c_str());
  const std::string externe = scor::lire_historique(historique, lie, scor::kClePJExterne);
  // The stored number is checked before it names a file. The link may be replaced when the
  // attachment it names has no history any more or was itself accepted.
  if (!externe.empty() && scor::numero_pj_valide(externe)) {
    const std::string autre = scor::chemin_historique(externe);
    const std::string erreur_autre = scor::lire_historique(autre, externe, scor::kCleErreur);
    if (::access(autre.c_str(), F_OK) == 0 && (erreur_autre.empty() || erreur_autre[0] != 'A'))
      return refus("porte une PJ: " + externe + " non télétransmise correctement ou non acquittée");
  }

  // The link is recorded on both sides: the target's history names the new number here, and the
  // new history repeats the target's identification and type below.
  scor::ecrire_historique(historique, lie, {{scor::kClePJExterne, std::string(numero)}});
  // The new number gets a scan file with no bytes, since the document stays with the target.
  scor::ecrire_fichier_pj(scor::chemin_scan(numero), "");
  const std::string info = "Lien externe sur " + std::string(lie);
  cles_facture(numero, {{scor::kCleDate, scor::horodatage_creation()},
                        {scor::kCleType, scor::lire_historique(historique, lie, scor::kCleType)},
                        {scor::kCleIdentification, identification},
                        {scor::kCleFacture, numero_facture()},
                        {scor::kCleInfo, info}});
  return terminer(numero);
}

// numero must hold kTailleNumeroPJ bytes. It is emptied first, so after a 0 it reads as an empty
// string, and after a 1 it holds exactly nine digits.
int32_t PJ_DialogueNumero(int64_t fenetre, char* numero) {
  numero[0] = '\0';
  commencer(kTitreNumero, fenetre, 124, 44);
  Dlg_Textes(1);
  Dlg_Texte(0, kLibelleNumero);
  Dlg_TextePosition(0, 10, 8, 40, 8);
  Dlg_Saisies(1, kBaseTextes);
  Dlg_Saisie(0, "");
  Dlg_SaisiePosition(0, 56, 6, 60, 12, 1);
  Dlg_SaisieLongueurMax(0, static_cast<int32_t>(scor::kChiffresNumeroPJ));
  if (Dlg_Executer(kTitreNumero, fenetre) != 1) return 0;
  const std::string t = saisies().texte;
  // At most nine digits and not all zeros: the largest value, 999999999, fits in an unsigned, so
  // stoul and the cast below lose nothing. "17" becomes "000000017".
  if (t.empty() || t.size() > scor::kChiffresNumeroPJ ||
      t.find_first_not_of("0123456789") != std::string::npos ||
      t.find_first_not_of('0') == std::string::npos)
    return 0;
  std::snprintf(numero, scor::kTailleNumeroPJ, "%09u", static_cast<unsigned>(std::stoul(t)));
  return 1;
}

// Returns 1 when a type was chosen; the code itself is left in the profile for the caller to read.
int32_t PJ_DialogueType(int64_t fenetre) {
  commencer(kTitreType, fenetre, 300, 44);
  Dlg_Textes(1);
  libelle(0, kLibelleNature, 8);
  Dlg_Saisies(1, kBaseTextes);
  Dlg_Saisie(0, "");
  Dlg_SaisiePosition(0, 140, 6, 150, 12, 1);
  Dlg_SaisieObligatoire(0, 1);
  // Without a block the field simply has no list. The typed text must still match a row of Pjtypes
  // to give a code.
  if (const auto liste = bloc(kTablePjtypes)) Dlg_SaisieListe(0, liste->c_str());
  const bool confirme = Dlg_Executer(kTitreType, fenetre) == 1;
  const std::string code = confirme ? colonne_table(saisies().texte, 1, kTablePjtypes) : "";
  if (code.empty()) {
    // A null value deletes the key, so a type left by an earlier association cannot be used for
    // this one.
    WritePrivateProfileString("SCOR", "TypePJ", nullptr, profil());
    return 0;
  }
  WritePrivateProfileString("SCOR", "TypePJ", code.c_str(), profil());
  return 1;
}

int32_t SCOR_DialogueModeAutomatique(int64_t fenetre) {
  commencer(kTitreMode, fenetre, 220, 40);
  Dlg_Cases(1, kBaseCases);
  Dlg_Case(0, scor::lire_reglages_scor().automatique ? 1 : 0);
  Dlg_CasePosition(0, kCaseAutomatique, 10, 10, 200, 12, 1);
  // Leaving without confirming returns before the write, so the setting stays as it was.
  if (Dlg_Executer(kTitreMode, fenetre) != 1) return 0;
  WritePrivateProfileString("SCOR", "Automatique", saisies().coche != 0 ? "O" : "N", profil());
  return 1;
}

int32_t SCOR_DialogueConfiguration(int64_t fenetre) {
  commencer(kTitreConfiguration, fenetre, 260, 64);
  Dlg_Textes(2);
  libelle(0, kLibelleRegion, 8);
  libelle(1, kLibelleTaille, 28);
  Dlg_Saisies(1, kBaseTextes);
  const std::string region = Ini_LireCle("PS", "Region", "", profil(), 3);
  // The profile keeps the region's code while the dialog shows its label: the code is turned into
  // the label here and the label back into a code after validation.
  Dlg_Saisie(0, cle_par_colonne(region, 1, kTableCodesreg).c_str());
  Dlg_SaisiePosition(0, 130, 6, 120, 12, 1);
  if (const auto liste = bloc(kTableCodesreg)) Dlg_SaisieListe(0, liste->c_str());
  Dlg_Entiers(1, kBaseEntiers);
  Dlg_Entier(0, scor::lire_reglages_scor().taille_max_pj_ko, 0);
  Dlg_EntierControle(0, ChaineVersEntierTroisChiffres);
  Dlg_EntierPosition(0, 130, 26, 60, 12, 2);
  if (Dlg_Executer(kTitreConfiguration, fenetre) != 1) return 0;
  const Saisies s = saisies();
  const std::string code = colonne_table(s.texte, 1, kTableCodesreg);
  // An empty or unknown label leaves the stored region untouched, whereas the maximum size is
  // written in either case.
  if (!s.texte.empty() && !code.empty())
    WritePrivateProfileString("PS", "Region", code.c_str(), profil());
  WritePrivateProfileString("SCOR", "TailleMaxPJ", std::to_string(s.entier).c_str(), profil());
  return 1;
}

namespace {

// A command runs inside a server's request handler: nothing it raises may leave it. Only an
// allocation can fail in these steps; the command then ends on an allocation report.
template <void (*Commande)(int64_t)>
void sans_exception(int64_t fenetre, CodeCommande) noexcept {
  try {
    Commande(fenetre);
  } catch (const std::exception&) {
    // Showing the report may itself fail to allocate. The function is noexcept, so an exception
    // escaping from here would end the process; the inner handler drops it.
    try {
      KOB_Err_Message(fenetre, "Erreur allocation", "SCOR", kErreur);
    } catch (const std::exception&) {
    }
  }
}

// The command parameter, when one was given, is the association's argument. A host's
// "YA<argument>" or "YE<number>" reaches the command with a parameter that still begins with the
// letter that chose it ('A' or 'E'): the argument is what follows that letter, so that a host's
// "YAP" asks for a paper attachment and "YE000000017" links attachment 000000017.
std::string parametre_commande(char lettre) {
  std::string p(szParam_KOB, strnlen(szParam_KOB, kTailleParamKOB));
  // All three conditions are needed: a parameter that did not come from a host's 'Y' command keeps
  // its first letter, so a plain "P" still asks for paper.
  if ((Mode_KOB & kModeCommandeHote) != 0 && LettreSousCommande == 'Y' && p.starts_with(lettre))
    p.erase(0, 1);
  return p;
}

void commande_scan(int64_t fenetre) {
  // The guard comes before the argument is read; when it answers 0 the association does not start.
  if (Garde_CartePS(fenetre, "SCOR") == 0) return;
  PJ_AssocierScan(fenetre, parametre_commande('A').c_str());
}
void commande_lien(int64_t fenetre) {
  if (Garde_CartePS(fenetre, "SCOR") == 0) return;
  PJ_AssocierLienExterne(fenetre, parametre_commande('E').c_str());
}
// Neither setting command goes through the card guard that the two associations require.
void commande_mode(int64_t fenetre) { SCOR_DialogueModeAutomatique(fenetre); }
void commande_configuration(int64_t fenetre) { SCOR_DialogueConfiguration(fenetre); }

}  // namespace

// Has to run before the commands are used. Each handler is wrapped in sans_exception, and number
// 603 is not installed here.
void AssociationPJ_Installer() {
  Commande_DefinirGestionnaire(601, sans_exception<commande_scan>);
  Commande_DefinirGestionnaire(602, sans_exception<commande_lien>);
  Commande_DefinirGestionnaire(604, sans_exception<commande_mode>);
  Commande_DefinirGestionnaire(605, sans_exception<commande_configuration>);
  // A dissolved batch writes its attachments' documents again.
  LotPJ_DefinirEcrivainDocument(SCANORDO_Ecrire);
}
