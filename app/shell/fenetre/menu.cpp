/*
 * Holds the menu bar as static tables, with the code that builds, switches and answers it. An
 * entry with a title and a tag of 0 or more is a command, one with a negative tag opens a further
 * table, and one without a title is a separator. Menu_Construire walks the tables and reports them
 * to a ConstructeurMenu, Menu_Activer changes the enabled flag of the entry with a given tag, and
 * Menu_Choisir passes a chosen tag on as the pending command. Flags are read while the menu is
 * built, so Menu_Preparer belongs before Menu_Construire.
 */
#include "menu.h"

#include "boucle.h"
#include "cp1252.h"
#include "ressources.h"

namespace {

using namespace thelvane::cp1252;

// The table, in the menu bar's order. Titles are kept exactly, double blanks included.
EntreeMenu kSousMenu2[] = {
    {"Edition table des conventions", 114, nullptr, 0, 0, 1},
    {"Edition table de regroupements", 115, nullptr, 0, 0, 1},
    {"Edition table de correspondance", 116, nullptr, 0, 0, 1},
    {"Edition table des émetteurs de confiance"_w1252.c_str(), 117, nullptr, 0, 0, 1},
    {"Importation de conventions normées"_w1252.c_str(), 118, nullptr, 0, 0, 1},
};

// Reached from kSousMenu1, whose entry gives the length 3 by hand, as for every submenu here. A
// row added to a table shows only once that number is raised, and a number larger than the array
// would make the walks read past its end.
EntreeMenu kSousMenu3[] = {
    {"Afficher structures OB", 140, nullptr, 0, 0, 1},
    {"Afficher structures KOB", 141, nullptr, 0, 0, 1},
    {"Afficher structures ZUV", 142, nullptr, 0, 0, 1},
};

// The fifth column is the key handed to the builder with the entry. F and f are two different keys
// here, one for each of the first two rows; 0 stands in the rows without one.
EntreeMenu kSousMenu4[] = {
    {"Sélectionner une  Facture type modifiable"_w1252.c_str(), 172, nullptr, 0, 'F', 1},
    {"Sélectionner une  Facture type non modifiable"_w1252.c_str(), 173, nullptr, 0, 'f', 1},
    {"Sélectionner une  Facture type partielle modifiable"_w1252.c_str(), 182, nullptr, 0, 0, 1},
    {"Sélectionner une  Facture type partielle non modifiable"_w1252.c_str(), 183, nullptr, 0, 0, 1},
};

// The three tables it points to are defined above it, because a row needs the address of its
// submenu. Separators count as rows: 22 commands, 3 submenus and 7 separators make the 32 given in
// kBarreMenus.
EntreeMenu kSousMenu1[] = {
    {"Effacer écran"_w1252.c_str(), 20, nullptr, 0, 0, 1},
    {"Effacer patient", 21, nullptr, 0, 0, 1},
    {"Relire une facture", 9122, nullptr, 0, 0, 1},
    {"Détruire Facture en cours"_w1252.c_str(), 22, nullptr, 0, 0, 1},
    {"Détruire dernier acte de la facture"_w1252.c_str(), 23, nullptr, 0, 0, 1},
    {nullptr, 0, nullptr, 0, 0, 1},
    {"Edition tarifs", 111, nullptr, 0, 0, 1},
    {"Edition PMSS", 112, nullptr, 0, 0, 1},
    {"Edition LPP", 9119, nullptr, 0, 0, 1},
    {"Conventions AMC", -1, kSousMenu2, 5, 0, 1},
    {nullptr, 0, nullptr, 0, 0, 1},
    {"Edition nouveau régime"_w1252.c_str(), 120, nullptr, 0, 0, 1},
    {"Edition nouvel acte", 121, nullptr, 0, 0, 1},
    {"Edition paramètres de forçage"_w1252.c_str(), 129, nullptr, 0, 0, 1},
    {nullptr, 0, nullptr, 0, 0, 1},
    {"Téléchargement de mises à jour"_w1252.c_str(), 155, nullptr, 0, 0, 1},
    {nullptr, 0, nullptr, 0, 0, 1},
    {"Afficher structures internes", -1, kSousMenu3, 3, 0, 1},
    {nullptr, 0, nullptr, 0, 0, 1},
    {"Enregistrer une Facture type", 174, nullptr, 0, 0, 1},
    {"Sélectionner une Facture type"_w1252.c_str(), -1, kSousMenu4, 4, 0, 1},
    {nullptr, 0, nullptr, 0, 0, 1},
    {"Consultation de données CCAM"_w1252.c_str(), 132, nullptr, 0, 0, 1},
    {"Recherche par mot-clé d'un code CCAM"_w1252.c_str(), 133, nullptr, 0, 0, 1},
    {"Recherche par filtre d'un code CCAM", 134, nullptr, 0, 0, 1},
    {"Modification de données CCAM"_w1252.c_str(), 135, nullptr, 0, 0, 1},
    {"Annulation de modification de données CCAM"_w1252.c_str(), 136, nullptr, 0, 0, 1},
    {"Modification de données CCAM hors référentiel"_w1252.c_str(), 137, nullptr, 0, 0, 1},
    {"Annulation de modification de données CCAM hors référentiel"_w1252.c_str(), 138, nullptr, 0, 0, 1},
    {"Edition CCAM complémentaire"_w1252.c_str(), 139, nullptr, 0, 0, 1},
    {nullptr, 0, nullptr, 0, 0, 1},
    {"Exporter paramètres de configuration"_w1252.c_str(), 149, nullptr, 0, 0, 1},
};

// Five rows start disabled, with 0 in the last column: 24, 25, 38, 931 and 31. Menu_Preparer
// enables only 931 and 31; the other three change only if Menu_Activer is called for them.
EntreeMenu kSousMenu5[] = {
    {"N° du port lecteur VRM..."_w1252.c_str(), 24, nullptr, 0, 0, 0},
    {"Rechercher un port lecteur VRM...", 25, nullptr, 0, 0, 0},
    {"Définir des ressource PCSC de lecteur..."_w1252.c_str(), 924, nullptr, 0, 0, 1},
    {"Rechercher une ressource PCSC pour CPS...", 925, nullptr, 0, 0, 1},
    {"Rechercher une ressource PCSC pour Carte Orbile...", 825, nullptr, 0, 0, 1},
    {nullptr, 0, nullptr, 0, 0, 1},
    {"Recharger les composants KORUM-Orbile", 9141, nullptr, 0, 0, 1},
    {nullptr, 0, nullptr, 0, 0, 1},
    {"Paramétrer le kit de télétransmission..."_w1252.c_str(), 27, nullptr, 0, 0, 1},
    {nullptr, 0, nullptr, 0, 0, 1},
    {"Modes de fonctionnement...", 33, nullptr, 0, 0, 1},
    {"Tiers payant...", 34, nullptr, 0, 0, 1},
    {"Envoi des rapports de réclamation..."_w1252.c_str(), 934, nullptr, 0, 0, 1},
    {"Mode ACS...", 834, nullptr, 0, 0, 1},
    {"Contrat tarifaire PS...", 734, nullptr, 0, 0, 1},
    {"Caisse et installation du praticien...", 113, nullptr, 0, 0, 1},
    {"Praticien remplaçant..."_w1252.c_str(), 36, nullptr, 0, 0, 1},
    {"Praticien exécutant..."_w1252.c_str(), 35, nullptr, 0, 0, 1},
    {"Forfait Technique (DMT-MT)...", 53, nullptr, 0, 0, 1},
    {"Prévention commune AMO/AMC..."_w1252.c_str(), 54, nullptr, 0, 0, 1},
    {"OCT...", 39, nullptr, 0, 0, 1},
    {"Centre de santé..."_w1252.c_str(), 125, nullptr, 0, 0, 1},
    {"PS d'un Centre de santé..."_w1252.c_str(), 126, nullptr, 0, 0, 1},
    {"PS Fournisseur...", 9126, nullptr, 0, 0, 1},
    {"Date de début des soins..."_w1252.c_str(), 32, nullptr, 0, 0, 1},
    {nullptr, 0, nullptr, 0, 0, 1},
    {"Définition d'un message..."_w1252.c_str(), 37, nullptr, 0, 0, 1},
    {"Options de test fichier...", 38, nullptr, 0, 0, 0},
    {nullptr, 0, nullptr, 0, 0, 1},
    {"Carte virtuelle...", 931, nullptr, 0, 0, 0},
    {"Date du jour...", 31, nullptr, 0, 0, 0},
};

// Both rows start disabled, and Menu_Preparer leaves them so. The flag on the parent row plays no
// part, since Menu_Construire does not pass it on for a submenu.
EntreeMenu kSousMenu7[] = {
    {"Exporter FSE", 97, nullptr, 0, 0, 0},
    {"Importer FSE", 98, nullptr, 0, 0, 0},
};

// Tags 42, 45, 49, 60, 61, 64 and 80 are also commands stored by zones of the main window. Its
// test expects 45 from zone 4, the number of `Lire Carte ORBILE` here, so changing a tag in this
// table alone would part the menu from the button.
EntreeMenu kSousMenu6[] = {
    {"Lire Carte PS", 42, nullptr, 0, 0, 1},
    {"Lire Carte PS auxiliaire", 44, nullptr, 0, 0, 1},
    {"Lire Carte ORBILE", 45, nullptr, 0, 0, 1},
    {"Lire et éditer Carte ORBILE"_w1252.c_str(), 47, nullptr, 0, 0, 1},
    {"Données complémentaires patient pour AMO"_w1252.c_str(), 48, nullptr, 0, 0, 1},
    {"Données complémentaires patient pour AMC"_w1252.c_str(), 49, nullptr, 0, 0, 1},
    {"Définir une Prise en Charge AMC"_w1252.c_str(), 57, nullptr, 0, 0, 1},
    {"Définir une prolongation de droits AMC"_w1252.c_str(), 58, nullptr, 0, 0, 1},
    {"Relire le patient d'une facture", 50, nullptr, 0, 0, 1},
    {nullptr, 0, nullptr, 0, 0, 1},
    {"Actes...", 61, nullptr, 0, 0, 1},
    {"DRE d'annulation...", 62, nullptr, 0, 0, 1},
    {"DRE de rectification...", 63, nullptr, 0, 0, 1},
    {"Assistance Tarification Complémentaire..."_w1252.c_str(), 60, nullptr, 0, 0, 1},
    {"Formater FSE et/ou DRE", 64, nullptr, 0, 0, 1},
    {"Sécuriser FSE et/ou DRE"_w1252.c_str(), 65, nullptr, 0, 0, 1},
    {"Sécuriser FSE et/ou DRE par lots"_w1252.c_str(), 66, nullptr, 0, 0, 1},
    {nullptr, 0, nullptr, 0, 0, 1},
    {"Redéfinition des montants AMO"_w1252.c_str(), 55, nullptr, 0, 0, 1},
    {"Redéfinition des montants AMC"_w1252.c_str(), 56, nullptr, 0, 0, 1},
    {nullptr, 0, nullptr, 0, 0, 1},
    {"Corriger une date de naissance", 52, nullptr, 0, 0, 1},
    {"Anonymiser une patiente mineure avec un NIR fictif", 952, nullptr, 0, 0, 1},
    {"Editer Adresse...", 51, nullptr, 0, 0, 1},
    {"Editer Quittance...", 80, nullptr, 0, 0, 1},
    {"Imprimer Quittance...", 81, nullptr, 0, 0, 1},
    {"Editer Bon d'examen...", 82, nullptr, 0, 0, 1},
    {"Imprimer duplicata de FSE...", 84, nullptr, 0, 0, 1},
    {"Imprimer duplicata de DRE...", 85, nullptr, 0, 0, 1},
    {"Imprimer factures en erreur...", 83, nullptr, 0, 0, 1},
    {nullptr, 0, nullptr, 0, 0, 1},
    {"Formater Lot", 67, nullptr, 0, 0, 1},
    {"Formater Fichier", 68, nullptr, 0, 0, 1},
    {"Traduire ARL", 69, nullptr, 0, 0, 1},
    {nullptr, 0, nullptr, 0, 0, 1},
    {"Charger le TLA", 303, nullptr, 0, 0, 1},
    {"Décharger le TLA"_w1252.c_str(), 304, nullptr, 0, 0, 1},
    {nullptr, 0, nullptr, 0, 0, 1},
    {"Identification du TLA", 301, nullptr, 0, 0, 1},
    {"Définir entête FSE du TLA"_w1252.c_str(), 310, nullptr, 0, 0, 1},
    {nullptr, 0, nullptr, 0, 0, 1},
    {"Recevoir", 91, nullptr, 0, 0, 1},
    {"Recevoir et Envoyer", 92, nullptr, 0, 0, 1},
    {nullptr, 0, nullptr, 0, 0, 1},
    {"Accès distants"_w1252.c_str(), -1, kSousMenu7, 2, 0, 1},
    {nullptr, 0, nullptr, 0, 0, 1},
    {"Vidage NOEMIE", 70, nullptr, 0, 0, 1},
    {nullptr, 0, nullptr, 0, 0, 1},
    {"Lire Config", 40, nullptr, 0, 0, 1},
    {"MAJ Date Lecteur", 89, nullptr, 0, 0, 1},
    {"Charger Lecteur...", 309, nullptr, 0, 0, 1},
};

// Tags follow no pattern: 9105 is the purged lots, while 105 is the invoices of the day. They must
// be unique across all the tables, since the search by tag stops at the first match. Row 108
// starts disabled.
EntreeMenu kSousMenu8[] = {
    {"Voir Factures...", 100, nullptr, 0, 0, 1},
    {"Voir Factures en erreur...", 8100, nullptr, 0, 0, 1},
    {"Voir Factures (du jour)...", 105, nullptr, 0, 0, 1},
    {"Voir Lots...", 104, nullptr, 0, 0, 1},
    {"Voir Paiements...", 109, nullptr, 0, 0, 1},
    {"Voir Télétransmissions..."_w1252.c_str(), 110, nullptr, 0, 0, 1},
    {nullptr, 0, nullptr, 0, 0, 1},
    {"Voir Factures épurées..."_w1252.c_str(), 101, nullptr, 0, 0, 1},
    {"Voir Lots épurés..."_w1252.c_str(), 9105, nullptr, 0, 0, 1},
    {nullptr, 0, nullptr, 0, 0, 1},
    {"Actualiser Factures...", 102, nullptr, 0, 0, 1},
    {"Actualiser Factures épurées..."_w1252.c_str(), 9102, nullptr, 0, 0, 1},
    {"Actualiser Lots...", 106, nullptr, 0, 0, 1},
    {nullptr, 0, nullptr, 0, 0, 1},
    {"Régler la durée avant épuration..."_w1252.c_str(), 217, nullptr, 0, 0, 1},
    {nullptr, 0, nullptr, 0, 0, 1},
    {"Epurer Factures...", 103, nullptr, 0, 0, 1},
    {"Epurer Lots...", 107, nullptr, 0, 0, 1},
    {nullptr, 0, nullptr, 0, 0, 1},
    {"Compacter Factures...", 9108, nullptr, 0, 0, 1},
    {"Compacter Lots...", 8108, nullptr, 0, 0, 1},
    {"Nettoyer Factures et Lots...", 108, nullptr, 0, 0, 0},
    {nullptr, 0, nullptr, 0, 0, 1},
    {"Edition état général des lots"_w1252.c_str(), 143, nullptr, 0, 0, 1},
    {nullptr, 0, nullptr, 0, 0, 1},
    {"Edition bordereaux des lots envoyés"_w1252.c_str(), 146, nullptr, 0, 0, 1},
    {"Edition bordereaux des lots en mode dégradé envoyés"_w1252.c_str(), 148, nullptr, 0, 0, 1},
    {nullptr, 0, nullptr, 0, 0, 1},
    {"Exporter les données comptables"_w1252.c_str(), 218, nullptr, 0, 0, 1},
    {"Exporter les données administratives"_w1252.c_str(), 9218, nullptr, 0, 0, 1},
    {nullptr, 0, nullptr, 0, 0, 1},
    {"Voir Praticiens...", 9177, nullptr, 0, 'm', 1},
    {"Voir Patients...", 9180, nullptr, 0, 'b', 1},
};

// The tags run from 601 to 609 but not in display order: 609 comes fourth among the commands. Only
// the position in the array decides the order reported to the builder.
EntreeMenu kSousMenu9[] = {
    {"Associer une PJ scannée à une facture"_w1252.c_str(), 601, nullptr, 0, 0, 1},
    {"Associer une PJ déjà télétransmise à une facture"_w1252.c_str(), 602, nullptr, 0, 0, 1},
    {"Créer un lot de PJ scannées"_w1252.c_str(), 603, nullptr, 0, 0, 1},
    {nullptr, 0, nullptr, 0, 0, 1},
    {"Collecte papier des PJ non transmises...", 609, nullptr, 0, 0, 1},
    {nullptr, 0, nullptr, 0, 0, 1},
    {"Mode de fonctionnement auto-capture", 604, nullptr, 0, 0, 1},
    {"Paramétrage"_w1252.c_str(), 605, nullptr, 0, 0, 1},
    {nullptr, 0, nullptr, 0, 0, 1},
    {"Voir PJ...", 606, nullptr, 0, 0, 1},
    {"Actualiser PJ...", 607, nullptr, 0, 0, 1},
    {nullptr, 0, nullptr, 0, 0, 1},
    {"Epurer PJ...", 608, nullptr, 0, 0, 1},
};

// The rows for a mode of operation have tags of their own, such as 9403 beside 403, but 6400
// follows 9400 and 8400, so a tag cannot be worked out from its neighbour. Row 404 starts
// disabled.
EntreeMenu kSousMenu10[] = {
    {"Historique des Remboursements d'un patient (HRi)", 401, nullptr, 0, 0, 1},
    {"Mentions légales (HRi)"_w1252.c_str(), 400, nullptr, 0, 0, 1},
    {nullptr, 0, nullptr, 0, 0, 1},
    {"Déclaration de Médecin Traitant (DMTi)"_w1252.c_str(), 402, nullptr, 0, 0, 1},
    {nullptr, 0, nullptr, 0, 0, 1},
    {"Avis d'Arrêt de Travail (AATi)"_w1252.c_str(), 404, nullptr, 0, 0, 0},
    {nullptr, 0, nullptr, 0, 0, 1},
    {"Information Médecin Traitant (IMTi)"_w1252.c_str(), 403, nullptr, 0, 0, 1},
    {"Mode de fonctionnement (IMTi)", 9403, nullptr, 0, 0, 1},
    {nullptr, 0, nullptr, 0, 0, 1},
    {"Affection Longue Durée (ALDi)"_w1252.c_str(), 405, nullptr, 0, 0, 1},
    {"Mode de fonctionnement (ALDi)", 9405, nullptr, 0, 0, 1},
    {nullptr, 0, nullptr, 0, 0, 1},
    {"Acquisition de DRoits patient (ADRi)", 406, nullptr, 0, 0, 1},
    {"Mode de fonctionnement (ADRi)", 9406, nullptr, 0, 0, 1},
    {nullptr, 0, nullptr, 0, 0, 1},
    {"Identifiant National de Santé (INSi) avec Carte Orbile"_w1252.c_str(), 9400, nullptr, 0, 0, 1},
    {"Identifiant National de Santé (INSi) sans Carte Orbile"_w1252.c_str(), 8400, nullptr, 0, 0, 1},
    {"Mode de fonctionnement (INSi)", 6400, nullptr, 0, 0, 1},
};

// The search compares whole numbers: 409, 8409 and 9409 are three separate entries, and switching
// one leaves the others alone.
EntreeMenu kSousMenu11[] = {
    {"Accès au portail de contractualisation Inter-AMC"_w1252.c_str(), 9409, nullptr, 0, 0, 1},
    {"Annuaire AMC", 409, nullptr, 0, 0, 1},
    {"Information Droits Bénéficiaire (IDB)"_w1252.c_str(), 408, nullptr, 0, 0, 1},
    {"CaLCul en ligne (CLC)", 9408, nullptr, 0, 0, 1},
    {nullptr, 0, nullptr, 0, 0, 1},
    {"Annuaire AMC pour adressage des DRE", 8409, nullptr, 0, 0, 1},
};

// Only the accented title goes through _w1252, since plain ASCII has the same bytes in
// Windows-1252. The entries keep bare pointers, so the text behind each title must last as long as
// the table is used.
EntreeMenu kSousMenu12[] = {
    {"Acquisition QRCode de l'application Carte Orbile", 420, nullptr, 0, 0, 1},
    {"Acquisition NFC de l'application Carte Orbile", 421, nullptr, 0, 0, 1},
    {nullptr, 0, nullptr, 0, 0, 1},
    {"Contexte d'authentification", 423, nullptr, 0, 0, 1},
    {"Contexte d'authentification et sélection bénéficiaire"_w1252.c_str(), 424, nullptr, 0, 0, 1},
    {"Restitution du contexte", 426, nullptr, 0, 0, 1},
    {"Destruction du contexte", 427, nullptr, 0, 0, 1},
    {"Signature avec l''apOB", 428, nullptr, 0, 0, 1},
    {nullptr, 0, nullptr, 0, 0, 1},
    {"Application Carte Orbile (usage standard)", 422, nullptr, 0, 0, 1},
    {"Application Carte Orbile (rattrapage sur erreur en facturation)", 429, nullptr, 0, 0, 1},
};

EntreeMenu kSousMenu13[] = {
    {"Paramétrages"_w1252.c_str(), 501, nullptr, 0, 0, 1},
    {nullptr, 0, nullptr, 0, 0, 1},
    {"Accès au DMP du patient"_w1252.c_str(), 531, nullptr, 0, 0, 1},
    {"Import de documents", 508, nullptr, 0, 0, 1},
};

// With a single row it is still a submenu: `Aide` on the bar has tag -1 and only opens this table,
// and command 150 belongs to the row inside.
EntreeMenu kSousMenu14[] = {
    {"Aide...", 150, nullptr, 0, 0, 1},
};

// The table numbers do not follow the bar: tables 2, 3 and 4 hang under 1 and table 7 under 6, so
// the second menu is kSousMenu5.
EntreeMenu kBarreMenus[] = {
    {"Edition", -1, kSousMenu1, 32, 0, 1},
    {"Paramètres"_w1252.c_str(), -1, kSousMenu5, 31, 0, 1},
    {"Fonctions", -1, kSousMenu6, 51, 0, 1},
    {"Historique", -1, kSousMenu8, 33, 0, 1},
    {"SCOR", -1, kSousMenu9, 13, 0, 1},
    {"Téléservices A.M."_w1252.c_str(), -1, kSousMenu10, 19, 0, 1},
    {"Services en Ligne AMC", -1, kSousMenu11, 6, 0, 1},
    {"Appli. CarteOrbile", -1, kSousMenu12, 11, 0, 1},
    {"DMPi", -1, kSousMenu13, 4, 0, 1},
    {"Aide", -1, kSousMenu14, 1, 0, 1},
};

// Taken from the array itself, unlike the submenu lengths, so a menu added to the bar is counted
// without further change.
constexpr int32_t kNombreMenus = static_cast<int32_t>(sizeof kBarreMenus / sizeof kBarreMenus[0]);

// Searches depth first: a submenu is searched where its title stands, before the rows after it.
// For tag 116 it walks kSousMenu1 as far as `Conventions AMC`, enters kSousMenu2 and stops at its
// third row. Null means no command below `table` has the tag.
EntreeMenu* chercher(EntreeMenu* table, int32_t nombre, int32_t tag) {
  for (int32_t i = 0; table != nullptr && i < nombre; ++i) {
    EntreeMenu& e = table[i];
    // Separators carry tag 0, so without this test a search for 0 would find one.
    if (e.titre == nullptr) continue;
    // A negative tag is never compared, so a submenu title cannot be found or switched by its tag.
    if (e.tag < 0) {
      if (EntreeMenu* trouve = chercher(e.sous_menu, e.nombre, tag)) return trouve;
    } else if (e.tag == tag) {
      return &e;
    }
  }
  return nullptr;
}

}  // namespace

// Hands out the table itself, not a copy: a flag changed through it, or by Menu_Activer, stays
// changed until it is set again.
EntreeMenu* Menu_Table() { return kBarreMenus; }
int32_t Menu_NombreEntrees() { return kNombreMenus; }

void Menu_Construire(ConstructeurMenu& menu, const EntreeMenu* table, int32_t nombre) {
  for (int32_t i = 0; table != nullptr && i < nombre; ++i) {
    const EntreeMenu& e = table[i];
    if (e.titre == nullptr) {
      menu.separateur();
    } else if (e.tag >= 0) {
      // A disabled entry is still reported, with false as the last argument, so it keeps its place
      // in the menu.
      menu.article(e.titre, e.tag, e.touche, e.actif != 0);
    } else if (e.sous_menu != nullptr) {
      // Start and end enclose the recursive call, so the builder sees nested pairs. For
      // `Conventions AMC` it gets the start, five entries and the end, all inside the pair for
      // `Edition`, and must then go on with the rest of `Edition`.
      menu.debut_sous_menu(e.titre);
      Menu_Construire(menu, e.sous_menu, e.nombre);
      menu.fin_sous_menu();
    }
  }
}

// Answers 1 when the tag was found, even if the flag already had that value, and 0 otherwise. Only
// the table changes; a menu built earlier was given the flag as it stood then.
int32_t Menu_Activer(EntreeMenu* table, int32_t nombre, int32_t tag, int32_t actif) {
  EntreeMenu* e = chercher(table, nombre, tag);
  if (e == nullptr) return 0;
  e->actif = actif;
  return 1;
}

void Menu_Preparer() {
  // This function only switches on: outside test mode it leaves both flags as they are, and it
  // does not put them back to 0 if the mode has ended since.
  if (ModeTest() == 0) return;
  Menu_Activer(kBarreMenus, kNombreMenus, 931, 1);
  Menu_Activer(kBarreMenus, kNombreMenus, 31, 1);
}

// Takes the same tag that Menu_Construire gave to `article`, so a builder need only send that
// number back.
void Menu_Choisir(int32_t tag) { DefinirCommandeEnAttente(tag); }

// Undoes Menu_Preparer, whose flags sit in static tables and would otherwise carry over from one
// test to the next. Flags changed for other tags are not touched.
void Menu_ReinitialiserPourTests() {
  Menu_Activer(kBarreMenus, kNombreMenus, 931, 0);
  Menu_Activer(kBarreMenus, kNombreMenus, 31, 0);
}
