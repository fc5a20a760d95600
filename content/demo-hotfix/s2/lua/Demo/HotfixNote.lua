-- Arrives with the scene hotfix package s2: a script the game did not ship with.
return {
  text = "new script code from the hotfix package s2",
}
