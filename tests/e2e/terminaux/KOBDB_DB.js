// Business module KOBDB_DB of the terminal unloads through the application: the test norm's
// module (fixtures/scripts/metier) with a physical patient record that carries the whole
// beneficiary, converted into the terminal layout the workstation saves. A record: the status
// and code bytes, then name 10, registration number 13, key 2, scheme 2, fund 3, centre 4, first
// name 10, birth date 8 (AAAAMMJJ), birth rank 1, quality code 2; a name starting with "X" is
// inconsistent.
var MODULE_KOBDB_DB = "KOBDB_DB";

// The largest record answer of the test terminal.
function KOB_DBCalculerTailleMsgOut(mode) {
  ParametresSortie.tableau[0] = 64;
  return KOB_OK;
}

// A text without its trailing blanks.
function KOBDB_Rogner(t) {
  return t.replace(/ +$/, "");
}

// One record of ZoneMsgZones into groups 40 (fields 1 to 3 empty, then number, key, scheme,
// fund, centre) and 41 (name, -, first name, -, birth date, rank, quality) of ZoneSortieGrps,
// behind the groups already there.
function KOB_DBConverMsgV1Ter(mode) {
  var nom = ZoneMsgZones.LireZoneMemoire(2, 10);
  if (nom.charAt(0) == "X") return 0xF0F0;
  var champs40 = ["", "", "", ZoneMsgZones.LireZoneMemoire(12, 13), ZoneMsgZones.LireZoneMemoire(25, 2),
                  ZoneMsgZones.LireZoneMemoire(27, 2), ZoneMsgZones.LireZoneMemoire(29, 3),
                  ZoneMsgZones.LireZoneMemoire(32, 4)];
  var champs41 = [KOBDB_Rogner(nom), "", KOBDB_Rogner(ZoneMsgZones.LireZoneMemoire(36, 10)), "",
                  ZoneMsgZones.LireZoneMemoire(46, 8), ZoneMsgZones.LireZoneMemoire(54, 1),
                  ZoneMsgZones.LireZoneMemoire(55, 2)];
  ZoneSortieGrps.PositionnerFin(false);
  ZoneSortieGrps.AjouterGroupe(40);
  for (var i = 0; i < champs40.length; i++) ZoneSortieGrps.AjouterChamp(champs40[i], champs40[i].length);
  ZoneSortieGrps.AjouterGroupe(41);
  for (var j = 0; j < champs41.length; j++) ZoneSortieGrps.AjouterChamp(champs41[j], champs41[j].length);
  return KOB_OK;
}

// The V1ter context of a logical patient record, as the test norm's module reads it.
function KOB_DBContextFactV1Ter(position) {
  var contexte = ZoneMsgZones.LireZoneMemoire(position, 3);
  ZoneSortieGrps.PositionnerFin(false);
  ZoneSortieGrps.AjouterGroupe(230);
  ZoneSortieGrps.AjouterChamp(contexte, 3);
  ParametresSortie.tableau[0] = contexte.charAt(0) == "F" ? 100000 : (position + 3) | 0;
  return KOB_OK;
}
